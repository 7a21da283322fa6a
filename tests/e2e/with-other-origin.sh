#!/usr/bin/env bash
# Runs a command beside another origin, http://127.0.0.1:8091, that serves FOLDER (run it
# inside tests/e2e/with-own-loopback.sh: the port is the namespace's own), with a fresh
# application container (HOLLIN_TEST_DATA_DIR). Afterwards each ABSENT path (relative to
# the container) must not exist, and the other origin must have been sent nothing but
# GET requests (no upload reached it).
#   with-other-origin.sh FOLDER [ABSENT...] -- COMMAND...
set -u
folder=$1
shift
absent=()
while (($#)) && [[ $1 != -- ]]; do absent+=("$1"); shift; done
shift
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
python3 -m http.server 8091 --bind 127.0.0.1 --directory "$folder" 2>"$work/requests" >/dev/null &
server=$!
for _ in $(seq 1 50); do
  python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8091), 1)' 2>/dev/null && break
  sleep 0.1
done
export HOLLIN_TEST_DATA_DIR="$work/data"
"$@" || exit 1
echo "the other origin was asked:"
cat "$work/requests"
for path in "${absent[@]}"; do
  [[ ! -e $work/data/$path ]] || { echo "FAIL: $path was written"; exit 1; }
  echo "on disk: no $path"
done
! grep -qE '"(POST|PUT) ' "$work/requests" || { echo "FAIL: something was uploaded to the other origin"; exit 1; }
echo "PASS"
