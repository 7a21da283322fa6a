#!/usr/bin/env bash
# Runs a fixture application twice with hollin-run-expect.sh on one container, as a
# user would start it again, and checks that the first line with KEPT is the same in
# both runs (what the application stored the first time it still has). With
# HOLLIN_TEST_BETWEEN_RUNS set (a program and its blank-separated arguments), that
# command runs between the two runs, with HOLLIN_TEST_DATA_DIR naming the container; the
# test fails when it fails.
#   hollin-run-twice.sh KEPT HOLLIN_RUN_EXPECT HOLLIN_RUN FIXTURE_APP BRIDGE_SCRIPT AWAITED [EXPECTED...] [-- ARG...]
set -u
kept=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOLLIN_TEST_DATA_DIR="$work/data"
for run in 1 2; do
  echo "--- run $run"
  "$@" | tee "$work/log$run"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "FAIL: run $run"; exit 1; }
  if [[ $run == 1 && -n ${HOLLIN_TEST_BETWEEN_RUNS:-} ]]; then
    read -ra between <<<"$HOLLIN_TEST_BETWEEN_RUNS"
    "${between[@]}" || { echo "FAIL: between the runs: ${between[*]}"; exit 1; }
  fi
done
first=$(grep -m1 -F -- "$kept" "$work/log1")
second=$(grep -m1 -F -- "$kept" "$work/log2")
[[ -n $first ]] || { echo "FAIL: no line with: $kept"; exit 1; }
[[ $first == "$second" ]] || { echo "FAIL: the first run logged '$first', the second '$second'"; exit 1; }
echo "PASS: both runs logged '$first'"
