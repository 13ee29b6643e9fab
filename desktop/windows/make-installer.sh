#!/usr/bin/env bash
# Builds the Windows installer from a Windows build's program folder:
#   desktop/windows/make-installer.sh <program folder> <out dir>
# The program folder holds dovrenna-desktop.exe and notif-logo.png (<build>/desktop). The installer is
# <out dir>/Dovrenna-<version>-setup.exe, the version (and the shortcuts' toast activator GUID,
# toastActivatorClsid) taken from desktop/kelto.conf.json. Needs makensis (nsis), python3-pil with
# fonts-dejavu-core for the side pictures, and osslsigncode for signing.
# Read from the environment:
#   WEBVIEW2_LOADER               Microsoft's x64 WebView2Loader.dll (from the WebView2 SDK's NuGet
#                                 package, build/native/x64), installed beside the program, which then
#                                 prefers it to finding the runtime itself. By default the one that
#                                 scripts/restore-webview2-sdk.sh restored (DOVRENNA_WEBVIEW2_SDK names
#                                 another package folder); without one the build stops, unless
#   DOVRENNA_NO_WEBVIEW2_LOADER=1 says that an installer without the loader is meant (one line says so)
#   DOVRENNA_SIGN_PKCS12, DOVRENNA_SIGN_PASSWORD_FILE, DOVRENNA_SIGN_TIMESTAMP_URL
#                                 optional: the certificate that signs the program, the uninstaller,
#                                 the installer and the NSIS plug-ins that both extract and load (see
#                                 sign.sh); without it all of them stay unsigned and one line on
#                                 stderr says so. A signature without a time stamp stops validating
#                                 when the certificate expires: with a certificate, the build stops
#                                 without a time-stamp server, unless
#   DOVRENNA_SIGN_NO_TIMESTAMP=1  says that signatures without one are meant (one line says so)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
program_dir="$(cd "$1" && pwd)"
mkdir -p "$2"
out_dir="$(cd "$2" && pwd)"

read -r version toast_activator < <(python3 -c 'import json, sys; config = json.load(open(sys.argv[1]));
print(config["version"], config["toastActivatorClsid"])' "$source_dir/desktop/kelto.conf.json")
if [[ ! "$toast_activator" =~ ^\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}$ ]]; then
  echo "make-installer: toastActivatorClsid in desktop/kelto.conf.json is no {GUID}: $toast_activator" >&2
  exit 1
fi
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
restored_loader="${DOVRENNA_WEBVIEW2_SDK:-$source_dir/build/webview2-sdk/current}/build/native/x64/WebView2Loader.dll"
if [[ -z "${WEBVIEW2_LOADER:-}" && "${DOVRENNA_NO_WEBVIEW2_LOADER:-}" == 1 ]]; then
  echo "make-installer: DOVRENNA_NO_WEBVIEW2_LOADER=1: the installer carries no WebView2 loader" >&2
elif [[ -z "${WEBVIEW2_LOADER:-}" ]]; then
  if [[ ! -f "$restored_loader" ]]; then
    echo "make-installer: no WebView2 loader: restore Microsoft's SDK (scripts/install-deps.sh webview2)," \
      "name one with WEBVIEW2_LOADER, or set DOVRENNA_NO_WEBVIEW2_LOADER=1 for an installer without it" >&2
    exit 1
  fi
  WEBVIEW2_LOADER="$restored_loader"
fi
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
  if [[ -z "${DOVRENNA_SIGN_TIMESTAMP_URL:-}" && "${DOVRENNA_SIGN_NO_TIMESTAMP:-}" == 1 ]]; then
    echo "make-installer: DOVRENNA_SIGN_NO_TIMESTAMP=1: the signatures carry no time stamp and stop" \
      "validating when the certificate expires" >&2
  elif [[ -z "${DOVRENNA_SIGN_TIMESTAMP_URL:-}" ]]; then
    echo "make-installer: DOVRENNA_SIGN_PKCS12 without DOVRENNA_SIGN_TIMESTAMP_URL: signatures without an" \
      "RFC 3161 time stamp stop validating when the certificate expires; name a time-stamp server, or set" \
      "DOVRENNA_SIGN_NO_TIMESTAMP=1 if that is meant" >&2
    exit 1
  fi
  "$here/sign.sh" "$work/program/dovrenna-desktop.exe"
  # The installer and the uninstaller extract the plug-ins they call to a temporary folder and load
  # them from there: signed copies of every plug-in of the target, so that one that the script comes
  # to call later is signed too rather than taken unsigned from NSIS's own folder.
  plugins="$(makensis -HDRINFO | tr ' ,' '\n\n' | sed -n 's/^NSISDIR=//p')/Plugins/amd64-unicode"
  [[ -d "$plugins" ]] || { echo "make-installer: no NSIS plug-ins at $plugins" >&2; exit 1; }
  mkdir "$work/plugins"
  cp "$plugins"/*.dll "$work/plugins/"
  for plugin in "$work/plugins"/*.dll; do
    "$here/sign.sh" "$plugin"
  done
  defines+=(-DSIGN="$here/sign.sh" -DSIGNED_PLUGINS="$work/plugins")
else
  echo "make-installer: DOVRENNA_SIGN_PKCS12 is not set: the program and its installer are unsigned" >&2
fi

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DTOAST_ACTIVATOR_CLSID="$toast_activator" \
  -DPROGRAM_DIR="$work/program" \
  -DICON="$source_dir/desktop/icons/icon.ico" -DWELCOME_BITMAP="$work/welcome.bmp" \
  -DUNWELCOME_BITMAP="$work/unwelcome.bmp" -DOUTFILE="$out" "${defines[@]}" "$here/installer.nsi"
echo "$out"
