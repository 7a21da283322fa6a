#!/usr/bin/env bash
# Runs the command with a loopback interface of its own (a new network namespace with
# lo up), so that what it serves on the loopback origin's port 8080 meets no other
# program on the machine, and a parallel run meets none of ours.
#   with-own-loopback.sh [--keep-users] COMMAND [ARG...]
# Without privileges it maps the user to root in a new user namespace for that. Where
# the system allows neither, it says so and runs the command on the machine's loopback.
# With --keep-users it makes no user namespace when it can do without (as root), so the
# machine's users stay distinct inside (a test plays another user).
set -u
inner='ip link set lo up && exec "$0" "$@"'
choices=("--net --map-root-user" "--net")
if [[ ${1:-} == --keep-users ]]; then
  shift
  choices=("--net" "--net --map-root-user")
fi
for options in "${choices[@]}"; do
  # shellcheck disable=SC2086  # the options are words
  if unshare $options true 2>/dev/null; then
    exec unshare $options -- sh -c "$inner" "$@"
  fi
done
echo "with-own-loopback: no network namespace can be made here; running on the machine's loopback" >&2
exec "$@"
