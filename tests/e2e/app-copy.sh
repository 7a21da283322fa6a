# shellcheck shell=bash
# Sourced by the e2e scripts that run an application from a scratch copy. Sourcing makes
# the scratch folder $work and sets the exit trap: the program whose pid is in $pid (when
# set) gets TERM, then $work goes.
#   copy_app APP BRIDGE_SCRIPT [page.js]
#                     copies APP to $work/app with BRIDGE_SCRIPT (the example's page-side
#                     bridge) as www/hollin.js and, with "page.js", the fixture pages'
#                     helpers (tests/fixtures/lib/page.js) as www/page.js
#   make_clip         makes the copy's www/clip.mov, a clip for the player: a second of one
#                     colour
#   use_test_desktop  with HOLLIN_TEST_DESKTOP set (a folder with data/ and config/), a
#                     copy of it becomes the desktop's user data and configuration (its
#                     applications, URL handlers and content types; those of its own, in
#                     data/mime/packages, are compiled into its MIME database)
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
copy_app() {
  cp -r "$1" "$work/app"
  cp "$2" "$work/app/www/hollin.js"
  [[ ${3:-} == page.js ]] && cp "$(dirname "${BASH_SOURCE[0]}")/../fixtures/lib/page.js" "$work/app/www/page.js"
  return 0
}
make_clip() {
  gst-launch-1.0 -q videotestsrc num-buffers=30 pattern=solid-color \
    ! video/x-raw,format=RGB,width=320,height=240,framerate=30/1 ! pngenc ! qtmux \
    ! filesink location="$work/app/www/clip.mov" >"$work/clip.log" 2>&1 \
    || { cat "$work/clip.log"; echo "FAIL: the clip was not made"; exit 1; }
}
use_test_desktop() {
  [[ -n ${HOLLIN_TEST_DESKTOP:-} ]] || return 0
  cp -r "$HOLLIN_TEST_DESKTOP" "$work/desktop"
  export XDG_DATA_HOME="$work/desktop/data" XDG_CONFIG_HOME="$work/desktop/config"
  if [[ -d $work/desktop/data/mime/packages ]]; then
    update-mime-database "$work/desktop/data/mime" >/dev/null 2>&1 || { echo "FAIL: update-mime-database"; exit 1; }
  fi
}
