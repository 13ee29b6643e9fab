#!/usr/bin/env bash
# Builds the Windows installer from a Windows build's program folder:
#   desktop/windows/make-installer.sh <program folder> <out dir>
# The program folder holds dovrenna-desktop.exe and notif-logo.png (<build>/desktop). The installer is
# <out dir>/Dovrenna-<version>-setup.exe, the version taken from desktop/kelto.conf.json. Needs makensis
# (nsis), python3-pil with fonts-dejavu-core for the side pictures, and osslsigncode for signing.
# Read from the environment:
#   WEBVIEW2_LOADER               optional: Microsoft's x64 WebView2Loader.dll (from the WebView2 SDK's
#                                 NuGet package, build/native/x64), installed beside the program,
#                                 which then prefers it to finding the runtime itself
#   DOVRENNA_SIGN_PKCS12, DOVRENNA_SIGN_PASSWORD_FILE, DOVRENNA_SIGN_TIMESTAMP_URL
#                                 optional: the certificate that signs the program, the uninstaller
#                                 and the installer (see sign.sh); without it all three stay unsigned
#                                 and one line on stderr says so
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
# The side pictures of the welcome and finish pages are drawn for each build by the icons' generator;
# the files to install are staged beside them, so that signing never touches the build folder.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$source_dir/desktop/icons/make-icons.py" --installer-bitmaps "$work"
mkdir "$work/program"
cp "$program_dir/dovrenna-desktop.exe" "$program_dir/notif-logo.png" "$work/program/"

defines=()
if [[ -n "${WEBVIEW2_LOADER:-}" ]]; then
  [[ -f "$WEBVIEW2_LOADER" ]] || { echo "make-installer: no WebView2 loader at $WEBVIEW2_LOADER" >&2; exit 1; }
  # The program is 64-bit: a 32-bit or ARM loader from the same package would not load.
  if ! x86_64-w64-mingw32-objdump -f "$WEBVIEW2_LOADER" 2>/dev/null | grep -q 'file format pei-x86-64'; then
    echo "make-installer: $WEBVIEW2_LOADER is not an x64 DLL (take build/native/x64/WebView2Loader.dll)" >&2
    exit 1
  fi
  cp "$WEBVIEW2_LOADER" "$work/program/WebView2Loader.dll"
  defines+=(-DWEBVIEW2_LOADER="$work/program/WebView2Loader.dll")
fi

if [[ -n "${DOVRENNA_SIGN_PKCS12:-}" ]]; then
  "$here/sign.sh" "$work/program/dovrenna-desktop.exe"
  defines+=(-DSIGN="$here/sign.sh")
else
  echo "make-installer: DOVRENNA_SIGN_PKCS12 is not set: the program and its installer are unsigned" >&2
fi

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM_DIR="$work/program" \
  -DICON="$source_dir/desktop/icons/icon.ico" -DWELCOME_BITMAP="$work/welcome.bmp" \
  -DUNWELCOME_BITMAP="$work/unwelcome.bmp" -DOUTFILE="$out" "${defines[@]}" "$here/installer.nsi"
echo "$out"
