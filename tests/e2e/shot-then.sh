#!/usr/bin/env bash
# Takes the picture of the window a person sees and checks its pixels, then goes on:
#   shot-then.sh X_SHOT FILE [X,Y=RRGGBB...] [-- COMMAND [ARG...]]
# X_SHOT is hollin-test-x-shot; FILE is where the picture goes. The picture is taken again
# (for up to 5 s: the screen may not be drawn yet when a log line asks for it) until every
# check holds; only then does COMMAND run (a person's next click), so a run whose screen
# never showed the pixels does not go on and fails.
set -u
shot=$1 file=$2
shift 2
checks=()
while (($#)) && [[ $1 != -- ]]; do checks+=("$1"); shift; done
(($#)) && shift
mkdir -p "$(dirname "$file")"
for _ in $(seq 1 50); do
  if "$shot" "$file" "${checks[@]}" >"$file.log" 2>&1; then
    cat "$file.log"
    (($#)) && exec "$@"
    exit 0
  fi
  sleep 0.1
done
cat "$file.log"
echo "FAIL: the picture never showed the pixels checked"
exit 1
