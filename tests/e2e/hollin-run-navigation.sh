#!/usr/bin/env bash
# hollin-run with the navigation filter: a link to an origin the allow-lists do not name
# is refused (and never loads), a link within the allowed origin loads.
#   hollin-run-navigation.sh HOLLIN_RUN FIXTURE_APP EXAMPLE_BRIDGE_SCRIPT
set -u
run=$1 fixture=$2 bridge=$3
work=$(mktemp -d)
trap 'kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$fixture" "$work/app"
cp "$bridge" "$work/app/www/hollin.js"
"$run" "$work/app" --data-dir "$work/data" >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -qF "page: second" "$work/log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
cat "$work/log"
for line in "page: index" "ERROR Internal navigation rejected - <allow-navigation> not set for url='http://example.invalid/not-allowed.html'" \
            "ERROR External navigation rejected - <allow-intent> not set for url='http://example.invalid/not-allowed.html'" \
            "still on: index" "page: second"; do
  grep -qF "$line" "$work/log" || { echo "FAIL: no line with: $line"; exit 1; }
done
[[ $status -eq 0 ]] || { echo "FAIL: hollin-run exited with $status after TERM"; exit 1; }
echo "PASS"
