#!/usr/bin/env bash
# A stress check of hollin-run's screenshots, not part of CI (it takes minutes):
#   screenshot-stress.sh HOLLIN_RUN APP [RUNS] [JOBS]
# Runs the application folder APP RUNS times (50) on each web-view engine, JOBS at a time
# (4), each with a loopback of its own, --screenshot and --exit-after-load 3, and counts
# the runs that wrote a non-empty PNG of the window. APP may be any page, such as one that
# builds its content by script after its load event (tests/fixtures/apps/late-content or a
# game from npm); it gets the examples' bridge script as www/hollin.js when it has none.
# Run it as CI runs the e2e tests:
#   GSK_RENDERER=cairo xvfb-run -a -s "-screen 0 1280x1024x24" tests/e2e/screenshot-stress.sh ...
# Exits 0 when every run wrote one; the logs of the others stay in the printed folder.
set -u
run=$(realpath "$1") app=$2 runs=${3:-50} jobs=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cp -r "$app" "$work/app"
[[ -f $work/app/www/hollin.js ]] || cp "$here/../../examples/showcase/www/hollin.js" "$work/app/www/hollin.js"

# One run: prints "ok ENGINE N" or "empty ENGINE N".
one() {
  local engine=$1 n=$2 out="$work/$1-$2"
  mkdir -p "$out"
  timeout -s KILL 90 "$here/with-own-loopback.sh" "$run" "$work/app" --data-dir "$out/data" --engine "$engine" \
    --exit-after-load 3 --screenshot "$out/shot.png" >"$out/log" 2>&1
  if [[ -s $out/shot.png && $(head -c 8 "$out/shot.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; then
    echo "ok $engine $n"
    rm -rf "$out"
  else
    echo "empty $engine $n"
  fi
}
export -f one
export run work here

results=$(for engine in HLNWKWebViewEngine HLNUIWebViewEngine; do
            for ((n = 1; n <= runs; ++n)); do echo "$engine $n"; done
          done | xargs -P "$jobs" -L 1 bash -c 'one "$0" "$1"')
for engine in HLNWKWebViewEngine HLNUIWebViewEngine; do
  echo "$engine: $(grep -c "^ok $engine " <<<"$results") of $runs runs wrote a screenshot"
done
empty=$(grep -c '^empty' <<<"$results")
if ((empty)); then
  echo "FAIL: $empty runs wrote no screenshot (logs in $work)"
  exit 1
fi
rm -rf "$work"
echo "PASS: $((2 * runs)) screenshots"
