#!/usr/bin/env bash
# Runs a showcase run (a command that prints hollin-run's log), then checks the page's
# report against the page itself: every check the page registers (a "check('...'" line
# of CHECKS_SCRIPT) ran and passed, and the report says so, followed by TAIL.
#   showcase-report.sh CHECKS_SCRIPT TAIL -- COMMAND...
set -u
script=$1 tail=$2
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$@" | tee "$work/log"
[[ ${PIPESTATUS[0]} -eq 0 ]] || exit 1
fail() { echo "FAIL: $*"; exit 1; }
registered=$(grep -cE "^ *check\('" "$script")
((registered > 0)) || fail "no checks registered in $script"
passed=$(grep -cF "showcase: check passed: " "$work/log")
((passed == registered)) || fail "$passed checks passed of the $registered that $script registers"
report="Showcase report: all checks passed - $registered of $registered $tail"
grep -qF -- "$report" "$work/log" || fail "no line with: $report"
echo "PASS: the report counts all $registered checks of $script"
