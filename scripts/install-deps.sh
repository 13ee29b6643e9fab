#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Idempotent: apt-get runs only
# when something is missing, and then `apt-get update` runs once first. The group webview2 also
# restores Microsoft's WebView2 SDK package into build/webview2-sdk (scripts/restore-webview2-sdk.sh),
# which goes on without it where the .NET SDK or the package cannot be had.
#   scripts/install-deps.sh [linux|test|wayland|sway|kde|gnome|x11desktops|fuzz|windows|package|bench|webview2 ...]
set -euo pipefail

declare -A groups=(
  [linux]="g++ cmake ninja-build pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libbrotli-dev
           wayland-protocols libwayland-bin
           libssl-dev libpng-dev nlohmann-json3-dev xvfb xauth x11-utils xdotool imagemagick curl dbus python3"
  [test]="googletest libgtest-dev openssl nodejs python3-xlib python3-dbusmock dbus-x11 chromium
          libnotify-bin dpkg-dev desktop-file-utils appstream lintian openbox x11-xkb-utils python3-gi
          gir1.2-gtk-3.0"
  [package]="dpkg-dev desktop-file-utils appstream lintian python3-pil fonts-dejavu-core osslsigncode"
  [fuzz]="clang-16 libclang-rt-16-dev"
  [wayland]="weston"
  [sway]="sway mako-notifier grim python3-gi gir1.2-gtk-3.0 imagemagick"
  [kde]="kwin-wayland plasma-workspace plasma-desktop qtwayland5 kactivitymanagerd python3-gi imagemagick"
  [gnome]="gnome-shell gjs xwayland python3-dbusmock python3-gi gir1.2-gtk-3.0 imagemagick"
  [x11desktops]="openbox notification-daemon xvfb xdotool python3-xlib python3-gi gir1.2-gtk-3.0 imagemagick"
  [bench]="python3-pil python3-xlib python3-dbusmock dbus-x11 chromium libnotify-bin xvfb xauth g++ pkg-config
           libwebkit2gtk-4.1-dev libnotify-dev"
  [windows]="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 python3-pefile nsis openbox
             python3-pil fonts-dejavu-core osslsigncode openssl p7zip-full"
  [webview2]="binutils-mingw-w64-x86-64 osslsigncode"
)

wanted=()
for group in "${@:-linux}"; do
  [[ -n "${groups[$group]:-}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
  read -r -a names <<<"$(echo ${groups[$group]})"
  wanted+=("${names[@]}")
done

missing=()
for name in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$name")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for group in "$@"; do
  if [[ "$group" == webview2 ]]; then
    "$(dirname "$0")/restore-webview2-sdk.sh"
    break
  fi
done
