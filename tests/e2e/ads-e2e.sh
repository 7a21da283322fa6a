#!/usr/bin/env bash
# Ads end to end, as a person meets them (run inside with-ad-server.sh, which gives the
# application its ad server):
#   ads-e2e.sh HOLLIN_RUN X_CLICK X_SHOT APP BRIDGE_SCRIPT OUT_DIR
# hollin-run runs APP (with the example's bridge script as www/hollin.js and the fixture
# pages' helpers as www/page.js) and the desktop of HOLLIN_TEST_DESKTOP (its http handler
# prints the URL it is given). A click on the page (X_CLICK clicks the window's middle)
# shows a banner below it; a second click asks two units that bring no ad, then an
# interstitial, shown when it comes; a click on it opens the advertiser's page in the
# desktop's browser; its Close button closes it, and the page asks a rewarded ad that
# counts down, rewards and is closed in turn. Screenshots of the window as the X server
# shows it (X_SHOT) go to OUT_DIR/banner.png, interstitial.png and rewarded.png; each is
# taken again until its pixels are those of PIXELS_BANNER, PIXELS_INTERSTITIAL and
# PIXELS_REWARDED (blank-separated "X,Y=RRGGBB" checks, as png-pixels.py reads them), for
# 15 s at most. The memory of hollin-run's process tree (its WebKit processes included) is
# measured with the page idle, with the banner shown, and with the banner and the
# interstitial shown (process-tree-memory.py; printed, not checked). The log is OUT_DIR/log.
set -u
run=$1 click=$2 shot=$3 app=$4 bridge=$5 out=$6
here=$(dirname "$0")
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$here/app-copy.sh"
copy_app "$app" "$bridge" page.js
use_test_desktop
log=$out/log
# shellcheck source=log-steps.sh
source "$here/log-steps.sh"
# The lines with these texts are in the log in this order.
in_order() {
  local last=0 line
  for text in "$@"; do
    line=$(grep -nF -- "$text" "$log" | head -n 1 | cut -d: -f1)
    [[ -n $line && $line -gt $last ]] || fail "not in order: $*"
    last=$line
  done
}
memory() { python3 "$here/process-tree-memory.py" "$pid" "$1" | tee -a "$out/memory"; }

"$run" "$work/app" --data-dir "$work/data" >"$log" 2>&1 &
pid=$!
await "page: idle, ready for a click"
# The page's web process has drawn it; nothing else runs.
sleep 1
memory "with the page idle"

"$click" || fail "the click for the banner"
await "page: banner shown"
shoot banner "${PIXELS_BANNER:-}"
memory "with a banner"

"$click" || fail "the click for the interstitial"
await "page: interstitial shown"
shoot interstitial "${PIXELS_INTERSTITIAL:-}"
memory "with a banner and an interstitial"
# A person's click on the creative's link: the desktop's browser opens its page.
"$click" || fail "the click on the interstitial"
await "hollin-test-handler opened http://advertiser.invalid/landing?ad=interstitial"
await "page: ads.interstitial.events.EXIT_APP event, adType interstitial"
# Its Close button, at the top right (88 x 36 points, 8 from the edges of the 390-point window).
"$click" 338 26 || fail "the click on the interstitial's Close"
await "page: ads.interstitial.events.CLOSE event"

await "page: rewarded shown"
shoot rewarded "${PIXELS_REWARDED:-}"
await "page: ads.rewardvideo.events.REWARD event"
"$click" 338 26 || fail "the click on the rewarded ad's Close"
await "page: ads done"

quit_after_term
in_order "page: ads.banner.events.LOAD event" "page: onReceiveAd event" "page: banner shown"
in_order 'page: ads.interstitial.events.LOAD_FAIL event, error "No fill.", adType interstitial' \
         'page: ads.interstitial.events.LOAD_FAIL event, error "The ad server answered 500.", adType interstitial' \
         "page: ads.interstitial.events.LOAD event" "page: ads.interstitial.events.OPEN event" \
         "page: ads.interstitial.events.EXIT_APP event, adType interstitial" "page: ads.interstitial.events.CLOSE event"
in_order "page: ads.rewardvideo.events.LOAD event" "page: ads.rewardvideo.events.OPEN event" \
         "page: ads.rewardvideo.events.START event" \
         "page: ads.rewardvideo.events.REWARD event, adType rewardvideo, reward coins 5.000000" \
         "page: ads.rewardvideo.events.CLOSE event"
! grep -qF "hollin-test-handler opened" <(grep -vF "advertiser.invalid/landing?ad=interstitial" "$log") \
  || fail "the browser opened something else"
echo "PASS"
