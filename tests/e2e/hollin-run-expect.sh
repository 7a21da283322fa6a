#!/usr/bin/env bash
# Runs hollin-run on a fixture application until its log shows an awaited line, then
# quits it with TERM. Passes when every expected line is in the log and the exit code
# after TERM is 0.
#   hollin-run-expect.sh HOLLIN_RUN FIXTURE_APP BRIDGE_SCRIPT AWAITED [EXPECTED...] [-- ARG...]
# The fixture gets the example's page-side bridge script as www/hollin.js and the
# fixture pages' helpers (tests/fixtures/lib/page.js) as www/page.js; ARGs (URLs)
# follow the application folder on hollin-run's command line. With HOLLIN_TEST_DESKTOP
# set (a folder with data/ and config/), a copy of it is the desktop's user data and
# configuration (its applications, URL handlers and content types). With HOLLIN_TEST_DATA_DIR set, that
# folder is the application's container and stays after the run. An EXPECTED line written
# "!TEXT" must not be in the log. With HOLLIN_TEST_CLICK set ("LINE|PROGRAM"), PROGRAM runs
# once each time the log shows LINE (a person's click, see XClick.cpp).
set -u
run=$1 fixture=$2 bridge=$3 awaited=$4
shift 4
expected=("$awaited")
while (($#)) && [[ $1 != -- ]]; do expected+=("$1"); shift; done
(($#)) && shift
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$fixture" "$work/app"
cp "$bridge" "$work/app/www/hollin.js"
cp "$(dirname "$0")/../fixtures/lib/page.js" "$work/app/www/page.js"
if [[ -n ${HOLLIN_TEST_DESKTOP:-} ]]; then
  cp -r "$HOLLIN_TEST_DESKTOP" "$work/desktop"
  export XDG_DATA_HOME="$work/desktop/data" XDG_CONFIG_HOME="$work/desktop/config"
  # Content types of its own (data/mime/packages) are compiled into its MIME database.
  if [[ -d $work/desktop/data/mime/packages ]]; then
    update-mime-database "$work/desktop/data/mime" >/dev/null 2>&1 || { echo "FAIL: update-mime-database"; exit 1; }
  fi
fi
"$run" "$work/app" --data-dir "${HOLLIN_TEST_DATA_DIR:-$work/data}" "$@" >"$work/log" 2>&1 &
pid=$!
click_line= click_program=
if [[ -n ${HOLLIN_TEST_CLICK:-} ]]; then
  click_line=${HOLLIN_TEST_CLICK%%|*} click_program=${HOLLIN_TEST_CLICK#*|}
fi
clicks=0
click_when_shown() {
  [[ -n $click_line ]] || return 0
  local shown
  shown=$(grep -cF -- "$click_line" "$work/log")
  while ((clicks < shown)); do
    "$click_program" || echo "FAIL: the click did not happen"
    clicks=$((clicks + 1))
  done
}
for _ in $(seq 1 300); do
  click_when_shown
  grep -qF -- "$awaited" "$work/log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
# The line may have come just after the check above, with the awaited one.
click_when_shown
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
pid=
cat "$work/log"
for line in "${expected[@]}"; do
  if [[ $line == !* ]]; then
    ! grep -qF -- "${line#!}" "$work/log" || { echo "FAIL: a line with: ${line#!}"; exit 1; }
  else
    grep -qF -- "$line" "$work/log" || { echo "FAIL: no line with: $line"; exit 1; }
  fi
done
[[ $status -eq 0 ]] || { echo "FAIL: hollin-run exited with $status after TERM"; exit 1; }
echo "PASS"
