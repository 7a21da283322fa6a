#!/usr/bin/env bash
# Runs a command with a fresh, empty user data folder ($XDG_DATA_HOME), removed afterwards:
# the stores every application shares (the address book) start empty, and the person's own
# stay untouched.
#   with-fresh-user-data.sh COMMAND...
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work"
"$@"
