#!/usr/bin/env bash
# Runs the command on an X display of its own: a new Xvfb (1280x1024, 24 bits) on the
# first free display number, which only holders of the run's cookie may use, and which
# goes with the command. So end-to-end tests run side by side: no test sees another's
# windows, focus or clicks. The run also gets user data, cache and configuration folders
# of its own, where the environment names none.
#   with-own-display.sh COMMAND [ARG...]
# Listing a test program's tests (--gtest_list_tests) needs no display: run as it is.
set -u
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done
work=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY=$work/Xauthority
: >"$XAUTHORITY"
# The server reads the cookie from the file whatever display it was written for.
xauth -q add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n 1 "$work/display" 2>/dev/null)
if [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "with-own-display: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
xauth -q add ":$display" . "$cookie"
export DISPLAY=:$display
export XDG_DATA_HOME=${XDG_DATA_HOME:-$work/data} XDG_CACHE_HOME=${XDG_CACHE_HOME:-$work/cache}
export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$work/config}
"$@"
