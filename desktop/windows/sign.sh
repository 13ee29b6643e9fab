#!/usr/bin/env bash
# Signs one Windows program file in place with an Authenticode signature (SHA-256) made by
# osslsigncode from the packager's PKCS#12 certificate:
#   desktop/windows/sign.sh <file>
# make-installer.sh runs it on dovrenna-desktop.exe and on the NSIS plug-ins, and NSIS on the
# uninstaller (!uninstfinalize) and on the installer (!finalize), so that each is signed before it is
# packed or shipped.
# The certificate is named by the environment:
#   DOVRENNA_SIGN_PKCS12          the PKCS#12 file (certificate and RSA private key); required
#   DOVRENNA_SIGN_PASSWORD_FILE   a file whose first line is its password; without it the PKCS#12
#                                 file must have an empty one. The password itself never appears on
#                                 a command line (the process list shows those) nor in any output.
#   DOVRENNA_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server, so that the signature
#                                 outlives the certificate (make-installer.sh requires one unless told
#                                 otherwise). RFC 3161 (-ts), not the legacy Authenticode time stamp
#                                 (-t): Microsoft's SignerTimeStampEx3 documentation calls Authenticode
#                                 "no longer the preferred type of time stamp" and says its support
#                                 may be removed.
# Reference: osslsigncode's `sign --help` (Debian's osslsigncode package).
set -euo pipefail
[[ $# -eq 1 && -f "$1" ]] || { echo "sign: usage: sign.sh <file to sign>" >&2; exit 2; }
file="$1"
pkcs12="${DOVRENNA_SIGN_PKCS12:-}"
[[ -n "$pkcs12" ]] || { echo "sign: DOVRENNA_SIGN_PKCS12 names no certificate" >&2; exit 2; }
[[ -f "$pkcs12" ]] || { echo "sign: no PKCS#12 file at $pkcs12" >&2; exit 2; }

options=(-pkcs12 "$pkcs12" -h sha256 -n "Dovrenna")
if [[ -n "${DOVRENNA_SIGN_PASSWORD_FILE:-}" ]]; then
  [[ -f "$DOVRENNA_SIGN_PASSWORD_FILE" ]] ||
    { echo "sign: no password file at $DOVRENNA_SIGN_PASSWORD_FILE" >&2; exit 2; }
  options+=(-readpass "$DOVRENNA_SIGN_PASSWORD_FILE")
fi
if [[ -n "${DOVRENNA_SIGN_TIMESTAMP_URL:-}" ]]; then
  options+=(-ts "$DOVRENNA_SIGN_TIMESTAMP_URL")
fi

# osslsigncode writes a new file (it overwrites none); it replaces the original only once the
# signature is complete.
work="$(mktemp -d "$(dirname "$file")/.signing.XXXXXX")"
trap 'rm -rf "$work"' EXIT
signed="$work/$(basename "$file")"
if ! log="$(osslsigncode sign "${options[@]}" -in "$file" -out "$signed" 2>&1)"; then
  echo "sign: osslsigncode could not sign $file:" >&2
  printf '%s\n' "$log" >&2
  exit 1
fi
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
