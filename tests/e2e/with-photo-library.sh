#!/usr/bin/env bash
# Runs a command with a photo library of its own that holds one picture: the desktop's
# user data ($XDG_DATA_HOME) is a fresh folder, the picture is saved there as an asset,
# and a copy of the application gets www/asset.js defining assetURL (the asset's URL).
#   with-photo-library.sh SAVE_ASSET PICTURE EXTENSION APP -- COMMAND...
# Every argument of COMMAND that is "@APP@" becomes the copy's folder.
set -u
# shellcheck source=run-with-app-copy.sh
source "$(dirname "$0")/run-with-app-copy.sh"
save=$1 picture=$2 extension=$3 app=$4
shift 4
[[ ${1:-} == -- ]] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
url=$("$save" "$picture" "$extension") || { echo "FAIL: the picture was not saved"; exit 1; }
echo "photo library: saved $url"
cp -r "$app" "$work/app"
printf 'var assetURL = %s;\n' "$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$url")" >"$work/app/www/asset.js"
run_with_app_copy "$work/app" "$@"
