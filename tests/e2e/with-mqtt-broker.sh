#!/usr/bin/env bash
# Runs a command with an MQTT broker of its own: mosquitto on a free port of 127.0.0.1
# (run it inside the command's own network namespace, with-own-loopback.sh), and a copy
# of the application whose push-client.json names that port. The broker is stopped by
# its pid at the end. HOLLIN_TEST_BROKER_PORT is exported for publishers.
#   with-mqtt-broker.sh APP -- COMMAND...
# Every argument of COMMAND that is "@APP@" becomes the copy's folder.
set -u
# shellcheck source=run-with-app-copy.sh
source "$(dirname "$0")/run-with-app-copy.sh"
app=$1
shift
[[ ${1:-} == -- ]] && shift
work=$(mktemp -d)
broker=
trap '[[ -n $broker ]] && kill -TERM "$broker" 2>/dev/null && wait "$broker"; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }
for _ in 1 2 3 4 5; do
  port=$(free_port)
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' "$port" "$(id -un)" >"$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
  broker=$!
  for _ in $(seq 1 100); do
    kill -0 "$broker" 2>/dev/null || break
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break 2
    sleep 0.05
  done
  kill -0 "$broker" 2>/dev/null && kill -TERM "$broker" && wait "$broker"
  broker=
done
[[ -n $broker ]] || { echo "FAIL: the broker did not start"; cat "$work/broker.log"; exit 1; }
echo "mqtt broker: listening on 127.0.0.1:$port"
export HOLLIN_TEST_BROKER_PORT=$port
cp -r "$app" "$work/app"
sed "s/@PORT@/$port/" "$app/push-client.json" >"$work/app/push-client.json"
run_with_app_copy "$work/app" "$@"
