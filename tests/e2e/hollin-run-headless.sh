#!/usr/bin/env bash
# Runs hollin-run headless on an application until it quits by itself, 3 s after its
# page has loaded (--exit-after-load), with a screenshot into OUT_DIR; then checks the run.
#   hollin-run-headless.sh HOLLIN_RUN APP BRIDGE_SCRIPT OUT_DIR STATUS [EXPECTED...] [-- ARG...]
# The application runs from a copy that gets the example's page-side bridge script as
# www/hollin.js and the fixture pages' helpers (tests/fixtures/lib/page.js) as
# www/page.js; ARGs follow the application folder on hollin-run's command line.
# Passes when the exit code is STATUS, every expected line is in the log (kept as
# OUT_DIR/log) and OUT_DIR/screenshot.png is a PNG of a window's size, and, when the
# environment names PIXELS (blank-separated "X,Y=RRGGBB" or "X,Y!=RRGGBB"), the
# screenshot's pixels are those colours (see png-pixels.py). HOLLIN_TEST_DATA_DIR names a
# container that stays after the run; HOLLIN_TEST_EXIT_AFTER the seconds after the page
# load (3).
# HOLLIN_TEST_QUIT_AT names the line that ends the run instead (the page's own sign that it
# is done): hollin-run then writes its screenshot a moment after the load and is quit with
# TERM once the log shows that line and the screenshot's, so the exit code is still the
# application's. With HOLLIN_TEST_X_SHOT (hollin-test-x-shot) too, OUT_DIR/screenshot.png
# is the window as the X server shows it once the line came, taken until PIXELS hold (15 s
# at most), and hollin-run's own goes to OUT_DIR/host-screenshot.png.
set -u
run=$1 app=$2 bridge=$3 out=$4 status=$5
shift 5
expected=()
while (($#)) && [[ $1 != -- ]]; do expected+=("$1"); shift; done
(($#)) && shift
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$(dirname "$0")/app-copy.sh"
copy_app "$app" "$bridge" page.js
fail() { echo "FAIL: $*"; exit 1; }
png=$out/screenshot.png
if [[ -z ${HOLLIN_TEST_QUIT_AT:-} ]]; then
  # KILL, not TERM: a quit signal would end the run cleanly, with the application's status.
  timeout -s KILL 90 "$run" "$work/app" --data-dir "${HOLLIN_TEST_DATA_DIR:-$work/data}" \
    --exit-after-load "${HOLLIN_TEST_EXIT_AFTER:-3}" \
    --screenshot "$png" "$@" >"$out/log" 2>&1
  got=$?
else
  host_png=$png
  [[ -n ${HOLLIN_TEST_X_SHOT:-} ]] && host_png=$out/host-screenshot.png
  timeout -s KILL 90 "$run" "$work/app" --data-dir "${HOLLIN_TEST_DATA_DIR:-$work/data}" \
    --screenshot "$host_png" "$@" >"$out/log" 2>&1 &
  pid=$!
  shown() { grep -qF -- "$HOLLIN_TEST_QUIT_AT" "$out/log" && grep -qE -- "hollin-run: (screenshot written|ERROR)" "$out/log"; }
  until shown || ! kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  if [[ -n ${HOLLIN_TEST_X_SHOT:-} ]] && shown; then
    until=$((SECONDS + 15))
    # shellcheck disable=SC2086
    until "$HOLLIN_TEST_X_SHOT" "$png" ${PIXELS:-} >"$out/pixels" 2>&1 || ((SECONDS >= until)); do sleep 0.2; done
    cat "$out/pixels"
  fi
  # TERM to hollin-run itself: timeout would pass it on to its whole process group again,
  # which can reach hollin-run once its quit handler is gone and end it by the signal.
  child=$(ps -o pid= --ppid "$pid" | head -n 1)
  kill -TERM "${child:-$pid}" 2>/dev/null
  wait "$pid"
  got=$?
  pid=
  shown || { cat "$out/log"; fail "no line with: $HOLLIN_TEST_QUIT_AT and the screenshot's"; }
fi
cat "$out/log"
[[ $got -eq $status ]] || fail "hollin-run exited with $got, not $status"
for line in "${expected[@]}"; do
  grep -qF -- "$line" "$out/log" || fail "no line with: $line"
done
[[ -f $png ]] || fail "no screenshot at $png"
[[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is no PNG"
# Width and height from the PNG's header chunk: a window, not a sliver or a blank.
read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
size=$(stat -c %s "$png")
((width >= 200 && height >= 200 && size > 2000)) || fail "implausible screenshot: ${width}x${height}, $size bytes"
if [[ -n ${PIXELS:-} ]]; then
  # shellcheck disable=SC2086
  python3 "$(dirname "$0")/png-pixels.py" "$png" $PIXELS || fail "the screenshot's pixels"
fi
echo "PASS (screenshot ${width}x${height}, $size bytes: $png)"
