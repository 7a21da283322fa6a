#!/usr/bin/env bash
# The web storage backup on the real engine: a fixture application run twice on one
# container (hollin-run-twice.sh with hollin-run-expect.sh). Its page stores a value no
# other run could make up in localStorage and in IndexedDB the first time, and logs what
# it finds ("web storage: kept ..."). Between the runs the web view's whole storage folder
# (Library/WebKit) is removed; the second run's page must find the first run's values.
# - The fixture as it is (backup type "local"): once the page is ready, the window loses
#   the keyboard focus as when a person turns to another window; the application resigns
#   active, and the backups must appear in Documents/Backups while it still runs. The
#   second run's plugin restores them when it starts, before the page loads.
# - With --cloud, a copy of the fixture with the backup type "cloud" whose page asks the
#   LocalStorage service for the backup itself (the start page with "?backup=call"): the
#   second run's launch repair moves the backups back into the web view's storage and
#   removes them.
#   web-storage-restore.sh [--cloud] HOLLIN_RUN_EXPECT HOLLIN_RUN FIXTURE_APP BRIDGE_SCRIPT [-- ARG...]
# ARGs go to hollin-run (an engine, for instance). (--resign and --remove-storage are its
# own steps, run by the helpers.)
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
cloud=
if [[ ${1:-} == --cloud ]]; then
  cloud=1
  shift
fi
run_expect=$1 run=$2 app=$3 bridge=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOLLIN_TEST_BETWEEN_RUNS="$0 --remove-storage"
if [[ -n $cloud ]]; then
  cp -r "$app" "$work/app"
  app=$work/app
  sed -i -e 's|name="BackupWebStorage" value="local"|name="BackupWebStorage" value="cloud"|' \
    -e 's|<content src="index.html"/>|<content src="index.html?backup=call"/>|' "$app/config.xml"
  if ! grep -q 'value="cloud"' "$app/config.xml" || ! grep -q 'src="index.html?backup=call"' "$app/config.xml"; then
    echo "FAIL: the fixture's config.xml is not what this script rewrites"
    exit 1
  fi
  expected=("page: backed up by call" "page: backup answered 1 Backed up: localStorage database")
else
  export HOLLIN_TEST_CLICK="page: ready for the resign|$0 --resign"
  expected=("page: resigned")
fi
"$(dirname "$0")/hollin-run-twice.sh" "web storage: kept " "$run_expect" "$run" "$app" "$bridge" "${expected[@]}" \
  "web storage: kept stored at " "!web storage: failed" "$@" | tee "$work/out"
[[ ${PIPESTATUS[0]} -eq 0 ]] || exit 1
! grep -q "^FAIL" "$work/out" || exit 1
second=$(sed -n '/^--- run 2/,$p' "$work/out")
if [[ -n $cloud ]]; then
  restored=("Restoring old webstorage backup. From: '" "/Documents/Backups/localstorage.appdata.db' To: '"
            "/LocalStorage/localstorage.sqlite3'." "/Documents/Backups/websqldbs.appdata.db' To: '" "/IndexedDB'."
            "Removing old webstorage backup: '")
else
  grep -q "web-storage-restore: backed up at resign" "$work/out" || { echo "FAIL: the resign step did not run"; exit 1; }
  restored=("Restored: localStorage database" "Restored: websql databases")
fi
for line in "${restored[@]}"; do
  grep -qF -- "$line" <<<"$second" || { echo "FAIL: the second run did not log: $line"; exit 1; }
done
! grep -qF "page: stored" <<<"$second" || { echo "FAIL: the second run's page found nothing and stored again"; exit 1; }
echo "PASS: restored after the storage folder was removed"
