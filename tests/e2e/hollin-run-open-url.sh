#!/usr/bin/env bash
# hollin-run APP URL: the URL reaches the page's handleOpenURL after the page loaded, and
# the page reports it through the logger plugin. Then a TERM quits the application
# cleanly: the host's start-up lines and the quit are in the log, and the exit code is 0.
#   hollin-run-open-url.sh HOLLIN_RUN FIXTURE_APP EXAMPLE_BRIDGE_SCRIPT
set -u
run=$1 fixture=$2 bridge=$3
work=$(mktemp -d)
trap 'kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$fixture" "$work/app"
cp "$bridge" "$work/app/www/hollin.js"
url='hollinapp://open/path?x=1&y="q"'
"$run" "$work/app" --data-dir "$work/data" "$url" >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -qF "handleOpenURL: $url" "$work/log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
cat "$work/log"
for line in "native platform version" "[HLNTimer][TotalPluginStartup]" "handleOpenURL: $url" "quitting after a quit signal"; do
  grep -qF "$line" "$work/log" || { echo "FAIL: no line with: $line"; exit 1; }
done
[[ $status -eq 0 ]] || { echo "FAIL: hollin-run exited with $status after TERM"; exit 1; }
echo "PASS"
