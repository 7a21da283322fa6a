#!/usr/bin/env bash
# The screens end to end, as a person uses them (xdotool types and presses keys, the
# hollin-test-x-click helper clicks the window's middle):
#   screens-e2e.sh HOST X_CLICK FIXTURE_APP BRIDGE_SCRIPT OUT_DIR
# HOST (hollin-test-screens-host) runs the fixture app (with the example's bridge script
# as www/hollin.js). The page has the focus and logs every key it receives; "p" makes the
# test plugin present its screen. Typing then goes to the screen's text field and never to
# the page; Return writes the screenshot (OUT_DIR/screenshot.png, its pixels checked with
# PIXELS as in hollin-run-headless.sh); a click pushes a second screen, a click pops it, a
# click closes the screen; then the page receives typing again. The log is OUT_DIR/log.
set -u
host=$1 click=$2 fixture=$3 bridge=$4 out=$5
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$(dirname "$0")/app-copy.sh"
copy_app "$fixture" "$bridge"
log=$out/log
# shellcheck source=log-steps.sh
source "$(dirname "$0")/log-steps.sh"

HOLLIN_TEST_SCREENSHOT=$out/screenshot.png "$host" "$work/app" --data-dir "$work/data" >"$log" 2>&1 &
pid=$!
await "page: ready, focus on field"
# A click in the page gives it the keyboard (its field takes the focus again).
"$click" || fail "the click on the page"
await "page: clicked"
# The page has the keyboard; "p" presents the screen, which takes it.
xdotool type --delay 50 p
await "page: key p"
await "screens: presented"
await "page: screen shown"
xdotool type --delay 50 hello
await "screens: field hello"
absent "page: key h"
absent "page: key o"
xdotool key Return
await "screens: screenshot written"

# Clicks the window's middle until a line with TEXT comes (ten clicks a second apart at
# most): the renderer draws a transition's new screen a frame after the model has logged
# it, and a click that comes first lands on what was drawn before.
click_until() { repeat_until "$1" "$click"; }

# A push, a pop, then the screen closes.
click_until "screens: second appeared"
click_until "screens: second gone"
click_until "screens: dismissed"

# The page has the keyboard back.
xdotool type --delay 50 abc
await "page: field pabc"
absent "screens: field helloa"

quit_after_term
png=$out/screenshot.png
[[ -f $png ]] || fail "no screenshot at $png"
if [[ -n ${PIXELS:-} ]]; then
  # shellcheck disable=SC2086
  python3 "$(dirname "$0")/png-pixels.py" "$png" $PIXELS || fail "the screenshot's pixels"
fi
echo "PASS"
