#!/usr/bin/env bash
# Runs a hollin-run test (COMMAND, e.g. hollin-run-expect.sh) while another user's program
# (hollin-test-origin-sink, started through setpriv as an unprivileged user) listens on
# another loopback port. The app's page frames that port; the sink takes the cookies the
# view sends it and asks the app's origin for a file of the app's Documents with them.
# Passes when the sink got the origin's cookie and was refused (403), the same cookie
# read the file for the app's own user (the cookie is the real secret), and COMMAND passed.
#   with-origin-sink.sh SINK PORT ORIGIN_PORT -- COMMAND [ARG...]
# Must run as root inside a network namespace of the test's own (with-own-loopback.sh);
# where no other user can be played, it exits 77 (skipped).
set -u
sink=$1 port=$2 origin_port=$3
shift 3
[[ ${1:-} == -- ]] && shift
work=$(mktemp -d)
sink_pid=
trap '[[ -n $sink_pid ]] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if ! "${other[@]}" true 2>/dev/null; then
  echo "with-origin-sink: cannot run a program as another user here (needs root); skipped"
  exit 77
fi
mkdir -p "$work/data/Documents" "$work/shared"
chmod 777 "$work/shared"
note="$work/data/Documents/private-note.txt"
echo -n "private note" >"$note"
"${other[@]}" "$sink" listen "$port" "$origin_port" "$note" "$work/shared/cookie" >"$work/shared/sink.log" 2>&1 &
sink_pid=$!
# When the page says its frame has loaded (hollin-run-expect.sh's HOLLIN_TEST_CLICK), the
# host's own user tries the cookie the sink got, while the app still runs.
cat >"$work/control.sh" <<SCRIPT
#!/usr/bin/env bash
for _ in \$(seq 1 100); do [[ -s "$work/shared/cookie" ]] && break; sleep 0.1; done
"$sink" fetch "$origin_port" "$note" "$work/shared/cookie" >"$work/control.log" 2>&1
SCRIPT
chmod +x "$work/control.sh"
HOLLIN_TEST_DATA_DIR="$work/data" HOLLIN_TEST_CLICK="page: frame loaded|$work/control.sh" "$@"
status=$?
for _ in $(seq 1 50); do kill -0 "$sink_pid" 2>/dev/null || break; sleep 0.1; done
kill "$sink_pid" 2>/dev/null
sink_pid=
echo "--- the sink, as another user:"
cat "$work/shared/sink.log"
echo "--- the same cookie, as the app's user:"
cat "$work/control.log" 2>/dev/null
expect() {
  grep -qF -- "$2" "$1" 2>/dev/null || { echo "FAIL: no line with: $2"; exit 1; }
}
expect "$work/shared/sink.log" "origin-sink: received the cookie hollin-origin-$origin_port"
expect "$work/shared/sink.log" "origin-sink: as user 65534 the origin answered HTTP/1.1 403 Forbidden"
expect "$work/shared/sink.log" 'origin-sink: body ""'
expect "$work/control.log" "origin-sink: as user $(id -u) the origin answered HTTP/1.1 200 OK"
expect "$work/control.log" 'origin-sink: body "private note"'
exit $status
