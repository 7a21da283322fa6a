#!/usr/bin/env bash
# Takes pictures of the window (hollin-test-x-shot) into FILE until its pixels are the
# ones given, for up to 5 s (the screen may not be drawn yet when a log line asks for it);
# prints the checks and "FAIL: ..." when they never held.
#   x-shot-until.sh SHOT FILE X,Y=RRGGBB...
set -u
shot=$1 file=$2
shift 2
mkdir -p "$(dirname "$file")"
for _ in $(seq 1 50); do
  if "$shot" "$file" "$@" >"$file.pixels" 2>&1; then
    echo "screenshot $file:"
    cat "$file.pixels"
    exit 0
  fi
  sleep 0.1
done
cat "$file.pixels"
echo "FAIL: the pixels of $file"
exit 1
