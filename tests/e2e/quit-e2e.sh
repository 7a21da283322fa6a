#!/usr/bin/env bash
# Quitting with every screen a page can open still open, in three runs of the program:
#   quit-e2e.sh HOLLIN_RUN X_CLICK X_CLOSE FIXTURE_APP BRIDGE_SCRIPT OUT_DIR
# The page (FIXTURE_APP) opens one screen over itself (the plugins present these over the
# page only, so one a run): an interstitial from the run's ad server, the contacts list,
# the camera plugin's picker on its camera (the run's test video source). Over it, in one
# script turn from a timer, it opens the in-app browser, the player with the app's own clip
# and the capture plugin's recorder (the run's test audio source), each over the screen on
# top. None answers (none was refused or closed); then the program is asked to quit: by
# TERM, or as a person closes the window (the close message a window manager sends). Each
# run passes when the program exits 0 with no sanitizer report, no GLib critical, and no
# warning once quitting began. The logs are OUT_DIR/<screen>.log.
set -u
run=$1 click=$2 close=$3 fixture=$4 bridge=$5 out=$6
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$(dirname "$0")/app-copy.sh"
copy_app "$fixture" "$bridge" page.js
make_clip
# shellcheck source=log-steps.sh
source "$(dirname "$0")/log-steps.sh"

# Waits up to 90 s for TEXT: an ad shows once its creative has loaded in a web content
# process of its own, which under a sanitizer and load can take a minute.
await_long() {
  for _ in $(seq 1 900); do
    grep -qF -- "$1" "$log" && return 0
    sleep 0.1
  done
  await "$1"
}

# One run: BOTTOM is the screen over the page, SHOWN the line that tells it is there, HOW
# the way to quit ("term" or "close").
quit_with_screens_open() {
  local bottom=$1 shown=$2 how=$3
  log=$out/$bottom.log
  echo "var bottom = '$bottom';" >"$work/app/www/pass.js"
  "$run" "$work/app" --data-dir "$work/data-$bottom" >"$log" 2>&1 &
  pid=$!
  await "page: ready"
  # The page has the keyboard: the screen over it takes it away (the page's blur).
  "$click" || fail "the click on the page"
  await "page: clicked"
  await_long "$shown"
  await "page: opening the browser, the player and the recorder"
  await "page: browser loadstop"
  await "Capture: the audio recorder is showing."
  # Every screen is open: none was refused, none has answered.
  absent "cannot present"
  absent "is not presented"
  absent "was refused"
  absent "no screen to show"
  absent "no window to show"
  absent "Playback failed"
  absent "answered"
  if [[ $how == close ]]; then
    quit_after "the window's close" "$close"
    grep -qF "ApplicationMain: quitting after the window was closed." "$log" || fail "the close did not quit"
  else
    quit_after_term
  fi
  ! grep -E "Sanitizer|runtime error:|CRITICAL \*\*" "$log" || fail "a sanitizer report or a critical in the $bottom run"
  # (A web content process without the desktop's accessibility bus says so: not ours.)
  ! sed -n '/ApplicationMain: quitting after/,$p' "$log" | grep -F "WARNING **" | grep -vF "Can't connect to a11y bus" \
    || fail "a warning while the $bottom run quit"
}

quit_with_screens_open ad "page: interstitial OPEN" term
quit_with_screens_open contacts "page: covered" close
quit_with_screens_open picker "ImagePicker: the camera's picture is showing" term
echo "PASS"
