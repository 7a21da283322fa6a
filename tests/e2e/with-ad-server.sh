#!/usr/bin/env bash
# Runs a command beside an ad server of the test's own (ad-server.py serving FOLDER's
# answers on 127.0.0.1, on a port the system picks; run it inside
# tests/e2e/with-own-loopback.sh so that nothing else on the machine reaches it), with a
# copy of the application APP whose config.xml names that server as "AdsServerURL".
#   with-ad-server.sh SERVER FOLDER APP -- COMMAND...
# Every argument of COMMAND that is "@APP@" becomes the copy's folder. The server's
# request lines are printed after the command; the server is stopped by its pid.
set -u
# shellcheck source=run-with-app-copy.sh
source "$(dirname "$0")/run-with-app-copy.sh"
server_program=$1 folder=$2 app=$3
shift 3
[[ ${1:-} == -- ]] && shift
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
python3 "$server_program" "$folder" >"$work/port" 2>"$work/requests" &
server=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^ad-server: port \([0-9][0-9]*\)$/\1/p' "$work/port")
  [[ -n $port ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { cat "$work/requests"; echo "FAIL: the ad server did not start"; exit 1; }
url="http://127.0.0.1:$port"
echo "with-ad-server: the ad server is $url"
cp -r "$app" "$work/app"
sed -i "s|</widget>|    <preference name=\"AdsServerURL\" value=\"$url\"/>\n</widget>|" "$work/app/config.xml"
run_with_app_copy "$work/app" "$@"
status=$?
echo "the ad server was asked:"
cat "$work/requests"
exit $status
