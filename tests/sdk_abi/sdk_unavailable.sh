#!/bin/sh
# Stands in for a test that needs Microsoft's WebView2 SDK package where it could not be restored:
# says why (the restore script's own reason, kept in the file named) and reports the test skipped.
reason="the package was not restored (scripts/install-deps.sh webview2)"
[ -f "$1" ] && reason="$(cat "$1")"
echo "Microsoft's WebView2 SDK is not here: $reason"
exit 77
