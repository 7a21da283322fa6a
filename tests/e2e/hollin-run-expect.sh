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
# "!TEXT" must not be in the log. With HOLLIN_TEST_CLICK set ("LINE|COMMAND", or several
# such pairs joined by "|"), each COMMAND (a program and its blank-separated arguments)
# runs once when the log shows its LINE, pair after pair; a LINE named again by a later
# pair waits for its next showing (a person's clicks, see XClick.cpp).
# With HOLLIN_TEST_CHILD set (a program, no arguments), that program runs as a child of
# hollin-run, started just before it (as a process the app starts itself would be).
set -u
run=$1 fixture=$2 bridge=$3 awaited=$4
shift 4
expected=("$awaited")
while (($#)) && [[ $1 != -- ]]; do expected+=("$1"); shift; done
(($#)) && shift
# shellcheck source=app-copy.sh
source "$(dirname "$0")/app-copy.sh"
copy_app "$fixture" "$bridge" page.js
use_test_desktop
launch=("$run")
# The shell starts the child, then becomes hollin-run: the child's parent.
# shellcheck disable=SC2016  # expanded by that shell
[[ -n ${HOLLIN_TEST_CHILD:-} ]] && launch=(sh -c '"$0" & exec "$@"' "$HOLLIN_TEST_CHILD" "$run")
"${launch[@]}" "$work/app" --data-dir "${HOLLIN_TEST_DATA_DIR:-$work/data}" "$@" >"$work/log" 2>&1 &
pid=$!
clicks=()
[[ -n ${HOLLIN_TEST_CLICK:-} ]] && IFS='|' read -ra clicks <<<"$HOLLIN_TEST_CLICK"
declare -A used  # showings of a line that a pair has already answered
click_when_shown() {
  while ((${#clicks[@]} >= 2)); do
    local line=${clicks[0]} command
    (($(grep -cF -- "$line" "$work/log") > ${used[$line]:-0})) || break
    used[$line]=$((${used[$line]:-0} + 1))
    read -ra command <<<"${clicks[1]}"
    "${command[@]}" || echo "FAIL: the click did not happen"
    clicks=("${clicks[@]:2}")
  done
}
# Waits while the run makes progress: at most 60 s without a new line in its log (a busy
# machine can stretch a long run of steps well past that; a stuck one stays silent).
quiet=0 size=0
while ((quiet < 600)); do
  click_when_shown
  grep -qF -- "$awaited" "$work/log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  grown=$(stat -c %s "$work/log" 2>/dev/null || echo 0)
  if ((grown != size)); then size=$grown quiet=0; else quiet=$((quiet + 1)); fi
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
