#!/usr/bin/env bash
# Escape on the screens plugins present, as a person presses it (xdotool, through the X
# server), the page behind holding the keyboard before and after:
#   keys-e2e.sh HOLLIN_RUN X_CLICK FIXTURE_APP BRIDGE_SCRIPT OUT_DIR
# The page (FIXTURE_APP) opens its next screen at the key "n" and logs each screen's
# answer: the contact form (Escape is its Cancel: -1), the in-app browser with a page that
# takes the focus (Escape is its Done: the exit event), the picture library (Escape is its
# Cancel), the contacts list (its Cancel: error 6), a contact's card (its Done: no answer,
# the page logs the keyboard's return instead), the camera and the recorder of the
# capture plugin (their Cancel and Done: error 3; the run's test video and audio sources
# stand for the devices), the player with the app's own clip (its Done: true) and the share
# sheet, an alert dialog (Escape cancels it: false), an interstitial and a rewarded ad from
# the run's ad server (their Close: the close event). Each answer comes once the screen has gone, and the page then has
# the keyboard back. The log is OUT_DIR/log.
set -u
run=$1 click=$2 fixture=$3 bridge=$4 out=$5
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$(dirname "$0")/app-copy.sh"
copy_app "$fixture" "$bridge" page.js
make_clip
log=$out/log
# shellcheck source=log-steps.sh
source "$(dirname "$0")/log-steps.sh"

"$run" "$work/app" --data-dir "$work/data" >"$log" 2>&1 &
pid=$!
await "page: ready"
"$click" || fail "the click on the page"
await "page: clicked"

# Opens the next screen (the page has the keyboard), then closes it with Escape. SHOWN is
# the line that tells the screen is there (an ad shows once its creative has loaded in a
# web content process of its own: under load that alone can take a minute); a key typed
# then reaches the screen, never the page. One Escape: the window hands it to the screen
# the model presents before any widget sees it, and a second press once the screen has
# gone (its answer can take seconds to reach the page on a busy machine) would be the
# page's.
screens=0
escape_screen() {
  local name=$1 answer=$2 shown=${3:-}
  xdotool type --delay 50 n
  await "page: opening $name"
  screens=$((screens + 1))
  shown=${shown:-page: lost the keyboard $screens}
  for _ in $(seq 1 900); do
    grep -qF "$shown" "$log" && break
    sleep 0.1
  done
  await "$shown"
  xdotool type --delay 50 q
  xdotool key Escape
  await "page: $name answered $answer"
}

escape_screen "contact form" "-1"
escape_screen "browser" '"exit"'
escape_screen "picker" '"no image selected"'
escape_screen "contacts list" '6'
escape_screen "contact card" '"nothing"'
escape_screen "camera" '{"code":3}'
escape_screen "recorder" '{"code":3}'
escape_screen "player" 'true'
escape_screen "share sheet" 'false'
escape_screen "interstitial" '"closed"' "page: interstitial OPEN"
escape_screen "rewarded" '"closed"' "page: rewardvideo OPEN"
# Each Escape and each "q" went to a screen; the page had none of them.
absent "page: key Escape"
absent "page: key q"
xdotool type --delay 50 x
await "page: key x"

quit_after_term
echo "PASS"
