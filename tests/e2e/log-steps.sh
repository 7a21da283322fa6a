# shellcheck shell=bash
# Sourced by the e2e scripts that drive a running program step by step through its log
# ($log, written by the program whose pid is $pid):
#   fail TEXT...      prints the log and "FAIL: TEXT", exits 1
#   await TEXT        waits (up to 30 s) for a line with TEXT; fails when none comes or the
#                     program ends first
#   absent TEXT       fails when a line has TEXT
#   repeat_until TEXT COMMAND...
#                     runs COMMAND until a line with TEXT comes (ten times a second apart at
#                     most, for a person's input that may come before the screen can take it)
#   quit_after HOW COMMAND...
#                     runs COMMAND (HOW says what it does), which asks the program to quit,
#                     waits for the program to end, prints the log and fails unless it
#                     exited 0
#   quit_after_term   quit_after with TERM
#   shoot NAME PIXELS takes screenshots ($shot, hollin-test-x-shot) into $out/NAME.png until
#                     their pixels are PIXELS (blank-separated "X,Y=RRGGBB" checks), 15 s at
#                     most; fails otherwise
# shellcheck disable=SC2154  # $log, $pid, $shot, $out and $work are the sourcing script's
fail() { cat "$log"; echo "FAIL: $*"; exit 1; }
await() {
  for _ in $(seq 1 300); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before: $1"
    sleep 0.1
  done
  fail "no line with: $1"
}
repeat_until() {
  local text=$1
  shift
  for _ in $(seq 1 10); do
    grep -qF -- "$text" "$log" && return 0
    "$@" || fail "$* for: $text"
    for _ in $(seq 1 10); do
      grep -qF -- "$text" "$log" && return 0
      sleep 0.1
    done
  done
  fail "no line with: $text"
}
absent() { ! grep -qF -- "$1" "$log" || fail "a line with: $1"; }
quit_after() {
  local how=$1 status
  shift
  "$@" || fail "$how"
  wait "$pid"
  status=$?
  pid=
  cat "$log"
  [[ $status -eq 0 ]] || { echo "FAIL: the program exited with $status after $how"; exit 1; }
}
quit_after_term() { quit_after TERM kill -TERM "$pid"; }
shoot() {
  local name=$1 pixels=$2 png=$out/$1.png until=$((SECONDS + 15))
  while ((SECONDS < until)); do
    # shellcheck disable=SC2086
    if "$shot" "$png" $pixels >"$work/pixels"; then
      echo "screenshot $png:"
      cat "$work/pixels"
      return 0
    fi
    sleep 0.2
  done
  cat "$work/pixels"
  fail "the $name screenshot's pixels"
}
