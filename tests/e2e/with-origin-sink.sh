#!/usr/bin/env bash
# Runs a hollin-run test (COMMAND, e.g. hollin-run-expect.sh) while another user's program
# (hollin-test-origin-sink, started through setpriv as an unprivileged user) listens on
# another loopback port. The app's page frames that port; the sink takes the cookies the
# view sends it and asks the app's origin for a file of the app's Documents with them.
# Passes when the sink got the origin's cookie and was refused (403); a confined program
# of the app's own user (its own mount namespace, where the container is hidden, and not
# started by the app) was refused with the same cookie; a process the app started (as
# hollin-run-expect.sh's HOLLIN_TEST_CHILD) read the file with it (the cookie is the real
# secret, and the app's own processes are answered); and COMMAND passed.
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
# The confined program: the same user in a mount namespace of its own, where an empty
# folder hides the container (unshare makes a user namespace for it where it must).
confine=
for options in "--mount" "--user --map-current-user --mount" "--map-root-user --mount"; do
  # shellcheck disable=SC2086  # the options are words
  if unshare $options true 2>/dev/null; then
    confine="unshare $options --"
    break
  fi
done
# A child of the app tries the cookie the sink got, once it is there.
cat >"$work/inside.sh" <<SCRIPT
#!/usr/bin/env bash
for _ in \$(seq 1 300); do [[ -s "$work/shared/cookie" ]] && break; sleep 0.1; done
"$sink" fetch "$origin_port" "$note" "$work/shared/cookie" >"$work/inside.log" 2>&1
touch "$work/inside.done"
SCRIPT
# When the page says its frame has loaded (hollin-run-expect.sh's HOLLIN_TEST_CLICK), the
# confined program tries the cookie the sink got; then the app keeps running until its
# child has tried too.
cat >"$work/control.sh" <<SCRIPT
#!/usr/bin/env bash
for _ in \$(seq 1 100); do [[ -s "$work/shared/cookie" ]] && break; sleep 0.1; done
$confine sh -c 'mount -t tmpfs hidden "\$0" && ! [ -e "\$4" ] && echo "thief: the container is hidden here"; exec "\$@"' \\
  "$work/data" "$sink" fetch "$origin_port" "$note" "$work/shared/cookie" >"$work/thief.log" 2>&1
for _ in \$(seq 1 100); do [[ -e "$work/inside.done" ]] && break; sleep 0.1; done
SCRIPT
chmod +x "$work/control.sh" "$work/inside.sh"
HOLLIN_TEST_DATA_DIR="$work/data" HOLLIN_TEST_CHILD="$work/inside.sh" HOLLIN_TEST_CLICK="page: frame loaded|$work/control.sh" "$@"
status=$?
for _ in $(seq 1 50); do kill -0 "$sink_pid" 2>/dev/null || break; sleep 0.1; done
kill "$sink_pid" 2>/dev/null
sink_pid=
echo "--- the sink, as another user:"
cat "$work/shared/sink.log"
echo "--- the same cookie, by a confined program of the app's user (${confine:-not confined here: no namespace can be made}):"
cat "$work/thief.log" 2>/dev/null
echo "--- the same cookie, by a process the app started:"
cat "$work/inside.log" 2>/dev/null
expect() {
  grep -qF -- "$2" "$1" 2>/dev/null || { echo "FAIL: no line with: $2"; exit 1; }
}
expect "$work/shared/sink.log" "origin-sink: received the cookie hollin-origin-$origin_port"
expect "$work/shared/sink.log" "origin-sink: as user 65534 the origin answered HTTP/1.1 403 Forbidden"
expect "$work/shared/sink.log" 'origin-sink: body ""'
[[ -n $confine ]] && expect "$work/thief.log" "thief: the container is hidden here"
expect "$work/thief.log" "the origin answered HTTP/1.1 403 Forbidden"
expect "$work/thief.log" 'origin-sink: body ""'
expect "$work/inside.log" "origin-sink: as user $(id -u) the origin answered HTTP/1.1 200 OK"
expect "$work/inside.log" 'origin-sink: body "private note"'
exit $status
