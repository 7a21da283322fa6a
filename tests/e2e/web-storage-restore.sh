#!/usr/bin/env bash
# The web storage backup on the real engine: a fixture application run twice on one
# container (hollin-run-twice.sh with hollin-run-expect.sh). Its page stores a value no
# other run could make up in localStorage and in IndexedDB the first time, and logs what
# it finds ("web storage: kept ..."). Once the page is ready, the window loses the
# keyboard focus as when a person turns to another window: the application resigns
# active, and the backups must appear in Documents/Backups while it still runs. Between
# the runs the web view's whole storage folder (Library/WebKit) is removed. The second
# run restores it before its page loads: its log shows both restores and its page finds
# the first run's values.
#   web-storage-restore.sh HOLLIN_RUN_EXPECT HOLLIN_RUN FIXTURE_APP BRIDGE_SCRIPT [-- ARG...]
# ARGs go to hollin-run (an engine, for instance).
# (--resign and --remove-storage are its own steps, run by the helpers.)
set -u
case ${1:-} in
--resign)
  backups=$HOLLIN_TEST_DATA_DIR/Documents/Backups
  root=$(xdotool search --maxdepth 0 --name '' | head -n 1)
  xdotool windowfocus --sync "$root" || { echo "FAIL: the focus could not be moved"; exit 1; }
  for _ in $(seq 100); do  # at most 10 s
    if [[ -s $backups/localstorage.appdata.db && -d $backups/websqldbs.appdata.db ]]; then
      echo "web-storage-restore: backed up at resign"
      exit 0
    fi
    sleep 0.1
  done
  echo "FAIL: nothing backed up in $backups after the application resigned active"
  exit 1
  ;;
--remove-storage)
  storage=$HOLLIN_TEST_DATA_DIR/Library/WebKit
  [[ -d $storage/storage ]] || { echo "FAIL: the web view kept no storage in $storage"; exit 1; }
  rm -rf "$storage"
  echo "web-storage-restore: removed $storage"
  exit 0
  ;;
esac
run_expect=$1 run=$2 app=$3 bridge=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOLLIN_TEST_CLICK="page: ready for the resign|$0 --resign"
export HOLLIN_TEST_BETWEEN_RUNS="$0 --remove-storage"
"$(dirname "$0")/hollin-run-twice.sh" "web storage: kept " "$run_expect" "$run" "$app" "$bridge" "page: resigned" \
  "web storage: kept stored at " "!web storage: failed" "$@" | tee "$work/out"
[[ ${PIPESTATUS[0]} -eq 0 ]] || exit 1
! grep -q "^FAIL" "$work/out" || exit 1
grep -q "web-storage-restore: backed up at resign" "$work/out" || { echo "FAIL: the resign step did not run"; exit 1; }
second=$(sed -n '/^--- run 2/,$p' "$work/out")
for line in "Restored: localStorage database" "Restored: websql databases"; do
  grep -qF -- "$line" <<<"$second" || { echo "FAIL: the second run did not log: $line"; exit 1; }
done
! grep -qF "page: stored" <<<"$second" || { echo "FAIL: the second run's page found nothing and stored again"; exit 1; }
echo "PASS: restored after the storage folder was removed"
