#!/usr/bin/env bash
# Builds the Debian package of the Linux edition from a configured and built Linux build folder.
#   scripts/make-deb.sh <build dir> <output dir>
# The package's dependencies come from the binary (dpkg-shlibdeps), not from a list kept here.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null

version=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' \
          "$root_dir/desktop/kelto.conf.json")
package=dovrenna-desktop
doc="$stage/usr/share/doc/$package"
mkdir -p "$doc" "$stage/DEBIAN"
cat > "$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Dovrenna Desktop
Source: https://dovrenna.pl/

Files: *
Copyright: 2026 Kestrel Games
License: proprietary
 All rights reserved.
COPYRIGHT
printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Kestrel Games <desktop@dovrenna.pl>  Wed, 16 Dec 2026 12:00:00 +0100\n' \
  "$package" "$version" "$version" | gzip -9n > "$doc/changelog.gz"
chmod 0644 "$doc/copyright" "$doc/changelog.gz"
man="$stage/usr/share/man/man6"
mkdir -p "$man"
gzip -9n < "$root_dir/desktop/linux/dovrenna-desktop.6" > "$man/dovrenna-desktop.6.gz"
chmod 0644 "$man/dovrenna-desktop.6.gz"
# The AppArmor profile is put in place by the maintainer scripts, only where the system's parser
# takes it (see desktop/linux/debian/postinst).
install -m 0755 "$root_dir/desktop/linux/debian/postinst" "$root_dir/desktop/linux/debian/postrm" "$stage/DEBIAN/"

# dpkg-shlibdeps wants to run inside a source package; a control file of one line is enough.
mkdir -p "$work/src/debian"
printf 'Source: %s\n' "$package" > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e"$stage/usr/lib/$package/$package" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat > "$stage/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: amd64
Maintainer: Kestrel Games <desktop@dovrenna.pl>
Installed-Size: $size
Depends: $depends
Section: games
Priority: optional
Homepage: https://dovrenna.pl/
Description: Dovrenna - logistics manager game (desktop edition)
 Dovrenna is a logistics manager game ("menadżer logistyczny"). The desktop
 edition shows the game in its own window, with desktop notifications and
 sign-in through the web browser.
CONTROL
find "$stage" -type d -exec chmod 0755 {} +
deb="$out/${package}_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
