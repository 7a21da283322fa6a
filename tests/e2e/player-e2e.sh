#!/usr/bin/env bash
# The streaming player end to end, as a person meets it:
#   player-e2e.sh HOLLIN_RUN X_CLICK X_SHOT FIXTURE_APP BRIDGE_SCRIPT OUT_DIR
# The app (with the example's bridge script as www/hollin.js and the fixture pages'
# helpers as www/page.js) gets a clip made here: two seconds of one colour (PLAYER_COLOUR,
# RRGGBB) in QuickTime. Its page plays it from its origin without closing at its end: the
# screen then stays on the last frame (OUT_DIR/last-frame.png, its pixels checked with
# PIXELS as png-pixels.py reads them) until a person's click on Done (X_CLICK at
# DONE_POINT) answers the play with status 1 and true. The log is OUT_DIR/log.
set -u
run=$1 click=$2 shot=$3 app=$4 bridge=$5 out=$6
here=$(dirname "$0")
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$app" "$work/app"
cp "$bridge" "$work/app/www/hollin.js"
cp "$here/../fixtures/lib/page.js" "$work/app/www/page.js"
log=$out/log
# shellcheck source=log-steps.sh
source "$here/log-steps.sh"

gst-launch-1.0 -q videotestsrc num-buffers=60 pattern=solid-color foreground-color=$((0xff${PLAYER_COLOUR})) \
  ! video/x-raw,format=RGB,width=320,height=240,framerate=30/1 ! pngenc ! qtmux ! filesink location="$work/app/www/clip.mov" \
  >"$work/clip.log" 2>&1 || { cat "$work/clip.log"; echo "FAIL: the clip was not made"; exit 1; }

"$run" "$work/app" --data-dir "$work/data" >"$log" 2>&1 &
pid=$!
await "page: playing from the origin clip.mov"
await "MoviePlayer: playback ended"
absent "player: answered"
shoot last-frame "${PIXELS:-}"
# shellcheck disable=SC2086
"$click" ${DONE_POINT} || fail "the click on Done"
await "page: player done"
quit_after_term
grep -qF "player: answered 1 true" "$log" || { echo "FAIL: no line with: player: answered 1 true"; exit 1; }
absent "Playback failed"
echo "PASS"
