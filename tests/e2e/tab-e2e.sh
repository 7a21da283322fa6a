#!/usr/bin/env bash
# Tab through a form as a person does (xdotool, through the X server):
#   tab-e2e.sh HOST X_CLICK FIXTURE_APP BRIDGE_SCRIPT OUT_DIR
# HOST (hollin-test-screens-host, whose test plugin logs every move of the keyboard on the
# key screen as "screens: focus NAME") runs FIXTURE_APP. The page has the keyboard; "n"
# opens the new-contact form, which takes the keyboard at its first field. Tab goes round
# the form's places in reading order (STOPS below) back to that field, Shift+Tab goes
# back; typing fills the field under the keyboard; Return on Done saves the contact with
# the names typed. No key reaches the page and none of its elements takes the keyboard
# while the form covers it; it has the keyboard back once the form has gone. The log is
# OUT_DIR/log.
set -u
host=$1 click=$2 fixture=$3 bridge=$4 out=$5
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=app-copy.sh
source "$(dirname "$0")/app-copy.sh"
copy_app "$fixture" "$bridge" page.js
log=$out/log
# shellcheck source=log-steps.sh
source "$(dirname "$0")/log-steps.sh"

# The form's places after its first field, in reading order, and back to it.
STOPS=("Last name" "Company" "Nickname" "mobile" "add phone" "home" "add email" "home" "add url"
       "Cancel" "Done" "First name")

"$host" "$work/app" --data-dir "$work/data" >"$log" 2>&1 &
pid=$!
await "page: ready"
"$click" || fail "the click on the page"
await "page: clicked"

xdotool type --delay 50 n
await "page: opening contact form"
await "page: lost the keyboard"
page_focus=$(grep -cF "page: focus on" "$log")

# Presses KEY and checks that the keyboard's move number STEP went to NAME.
moves=0
press() {
  local key=$1 name=$2 place
  moves=$((moves + 1))
  xdotool key "$key"
  for _ in $(seq 1 100); do
    (($(grep -cF "screens: focus " "$log") >= moves)) && break
    sleep 0.1
  done
  place=$(grep -F "screens: focus " "$log" | sed -n "${moves}p" | sed 's/.*screens: focus //')
  [[ $place == "$name" ]] || fail "move $moves ($key): the keyboard on '$place', not '$name'"
}

# Round the form from its first field, then back to it.
press Tab "${STOPS[0]}"
press shift+Tab "First name"
xdotool type --delay 50 Ada
press Tab "Last name"
xdotool type --delay 50 Lovelace
for name in "${STOPS[@]:1}"; do
  press Tab "$name"
done
press shift+Tab "Done"
press shift+Tab "Cancel"
press Tab "Done"
# The keyboard went nowhere else: one line per press.
(($(grep -cF "screens: focus " "$log") == moves)) || fail "the keyboard moved without a key"
# The page had no key and none of its elements took the keyboard.
absent "page: key Tab"
absent "page: key A"
(($(grep -cF "page: focus on" "$log") == page_focus)) || fail "the page took the keyboard under the form"

xdotool key Return
await "page: contact form answered 1"
await 'page: saved ["Ada Lovelace"]'
xdotool type --delay 50 x
await "page: key x"

quit_after_term
echo "PASS"
