#!/usr/bin/env bash
# Every banner size measured in the window's pixels (run inside with-ad-server.sh, which
# gives the application its ad server):
#   ads-sizes-e2e.sh HOLLIN_RUN X_CLICK X_SHOT APP BRIDGE_SCRIPT OUT_DIR
# hollin-run runs APP (tests/fixtures/apps/ads-sizes: a light page with a red bottom
# edge). Each click on the page (X_CLICK) shows the next size at the bottom beside the
# page. Its screenshot (X_SHOT, OUT_DIR/SIZE.png) is taken again until the creative's
# orange spans exactly the size's width, centred in the window (cut by the window's
# edges when wider), over the size's height at the bottom, with the host view's black
# (what the banner's superview is given) beside it and the page's red edge just above
# it; 15 s at most per size.
# The log is OUT_DIR/log.
set -u
run=$1 click=$2 shot=$3 app=$4 bridge=$5 out=$6
here=$(dirname "$0")
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$here/app-copy.sh"
copy_app "$app" "$bridge" page.js
log=$out/log
# shellcheck source=log-steps.sh
source "$here/log-steps.sh"
creative=f08c00 host=000000 edge=e03131

"$run" "$work/app" --data-dir "$work/data" >"$log" 2>&1 &
pid=$!
await "page: ready for a click"
# The window's size in pixels, from a picture of it (the PNG header's width and height).
"$shot" "$out/window.png" >/dev/null || fail "the window's picture"
read -r width height < <(od -An -tu1 -j16 -N8 "$out/window.png" \
                         | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
echo "the window: $width x $height"

# name, width (0: the window's), height
while read -r -u 3 name w h; do
  ((w == 0)) && w=$width
  left=$(((width - w) / 2)) right=$(((width - w) / 2 + w)) top=$((height - h)) middle=$((height - h / 2))
  inner_left=$((left < 0 ? 0 : left)) inner_right=$((right > width ? width : right))
  pixels="$((inner_left + 2)),$((top + 2))=$creative $((inner_right - 3)),$((height - 3))=$creative"
  pixels+=" $((width / 2)),$((top + 2))=$creative $((width / 2)),$((top - 3))=$edge"
  ((left >= 3)) && pixels+=" $((left - 3)),$middle=$host $((left + 2)),$middle=$creative"
  ((right <= width - 3)) && pixels+=" $((right + 2)),$middle=$host $((right - 3)),$middle=$creative"
  "$click" || fail "the click for $name"
  await "page: banner $name shown"
  shoot "$name" "$pixels"
done 3<<'SIZES'
BANNER 320 50
IAB_MRECT 300 250
IAB_BANNER 468 60
IAB_LEADERBOARD 728 90
LARGE_BANNER 320 100
SMART_BANNER 0 50
FLUID 0 50
SIZES

quit_after_term
absent "failed:"
echo "PASS"
