#!/usr/bin/env bash
# Builds the Windows installer from a Windows build's program folder:
#   desktop/windows/make-installer.sh <program folder> <out dir>
# The program folder holds dovrenna-desktop.exe and notif-logo.png (<build>/desktop). The installer is
# <out dir>/Dovrenna-<version>-setup.exe, the version taken from desktop/kelto.conf.json. Needs makensis
# (nsis), and python3-pil with fonts-dejavu-core for the side pictures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
program_dir="$(cd "$1" && pwd)"
mkdir -p "$2"
out_dir="$(cd "$2" && pwd)"

version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' \
  "$source_dir/desktop/kelto.conf.json")
for file in dovrenna-desktop.exe notif-logo.png; do
  [[ -f "$program_dir/$file" ]] || { echo "make-installer: $program_dir/$file is missing" >&2; exit 1; }
done
out="$out_dir/Dovrenna-$version-setup.exe"
# The side pictures of the welcome and finish pages are drawn for each build by the icons' generator.
pictures="$(mktemp -d)"
trap 'rm -rf "$pictures"' EXIT
/usr/bin/python3 "$source_dir/desktop/icons/make-icons.py" --installer-bitmaps "$pictures"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM_DIR="$program_dir" \
  -DICON="$source_dir/desktop/icons/icon.ico" -DWELCOME_BITMAP="$pictures/welcome.bmp" \
  -DUNWELCOME_BITMAP="$pictures/unwelcome.bmp" -DOUTFILE="$out" "$here/installer.nsi"
echo "$out"
