#!/usr/bin/env bash
# Runs the demo build against the bundled stand-in service. Without a display it starts Xvfb, and
# in every case saves a screenshot of the window once the page's first frame is on screen. Runs until
# interrupted (Ctrl+C ends everything it started, quietly) or until the window is closed.
#   scripts/run-demo.sh <build dir>
set -euo pipefail
build_dir=${1:-build/demo}
root=$(cd "$(dirname "$0")/.." && pwd)
port=8765
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 "$root/service/dovrenna_service.py" --port "$port" &
pids+=($!)

if [[ -z "${DISPLAY:-}" ]]; then
  display_number=$(( 90 + RANDOM % 100 ))
  Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$display_number"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  echo "No display found: running under Xvfb on $DISPLAY"
fi

for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/api/events" >/dev/null 2>&1 && break; sleep 0.1; done
"$build_dir/desktop/dovrenna-desktop" &
app=$!
pids+=($app)

# The page reports its load to the stand-in service; the picture is taken once the page's first frame
# is on screen. That frame can come well after the load (half a second and more with accelerated
# compositing on a software renderer): until then the window shows one flat colour, while the page has
# hundreds (text, gradients), so the window is photographed until its picture has them.
screenshot="$root/$build_dir/screenshot.png"
candidate="$root/$build_dir/screenshot.partial.png"
rm -f "$screenshot"
painted() { [[ $(identify -format '%k' "$candidate" 2>/dev/null || echo 0) -ge 50 ]]; }
loaded=false
deadline=$((SECONDS + 30))
while ((SECONDS < deadline)); do
  kill -0 "$app" 2>/dev/null || break
  if ! $loaded && curl -sf "http://127.0.0.1:$port/api/events?kind=load" | grep -q '"kind": "load"'; then
    loaded=true
  fi
  if $loaded; then
    window=$(xdotool search --onlyvisible --name "Dovrenna" 2>/dev/null | head -n 1 || true)
    if [[ -n "$window" ]] && import -window "$window" "$candidate" 2>/dev/null && painted; then
      mv "$candidate" "$screenshot"
      echo "Screenshot of the window: $screenshot"
      break
    fi
  fi
  sleep 0.1
done
rm -f "$candidate"
if [[ ! -f "$screenshot" ]]; then
  $loaded && echo "The page loaded but was not painted within 30 s: no screenshot." ||
    echo "The page did not report its load within 30 s: no screenshot."
fi
echo "Dovrenna Desktop is running against http://127.0.0.1:$port (Ctrl+C to stop)."
set +e
wait "$app"
status=$?
echo "Dovrenna Desktop exited with code $status."
exit "$status"
