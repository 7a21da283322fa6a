#!/usr/bin/env bash
# Runs a command with a fresh application container (HOLLIN_TEST_DATA_DIR), then checks
# that files the run wrote there hold exactly the expected bytes.
#   with-files-check.sh PATH EXPECTED_FILE [PATH EXPECTED_FILE...] -- COMMAND...
# PATH is relative to the container.
set -u
checks=()
while (($#)) && [[ $1 != -- ]]; do checks+=("$1"); shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOLLIN_TEST_DATA_DIR="$work/data"
"$@" || exit 1
for ((i = 0; i < ${#checks[@]}; i += 2)); do
  path=${checks[i]} expected=${checks[i + 1]}
  cmp -- "$work/data/$path" "$expected" || { echo "FAIL: $path does not hold the bytes of $expected"; exit 1; }
  echo "on disk: $path holds the expected $(stat -c %s "$expected") bytes"
done
echo "PASS"
