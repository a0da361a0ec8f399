#!/usr/bin/env bash
# Starts telvo-diru under a virtual display, finds its window and checks its
# title, size and that a screenshot of it is not blank.
#   window_smoke.sh <telvo-diru> [screenshot.png]
set -euo pipefail
bin="$1"
shot="${2:-$(mktemp --suffix=.png)}"
if [[ -z "${WINDOW_SMOKE_INNER:-}" ]]; then
  export WINDOW_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

home="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
TELVO_HOME="$home" TELVO_NO_SECRET_SERVICE=1 "$bin" --exit-after 60 >"$home/out.txt" 2>&1 &
pid=$!

id=""
for _ in $(seq 1 150); do
  id="$(xwininfo -root -tree 2>/dev/null | awk '/"Telvo Diru"/ {print $1; exit}')"
  [[ -n "$id" ]] && break
  sleep 0.2
done
if [[ -z "$id" ]]; then
  echo "no window titled Telvo Diru"; cat "$home/out.txt"; exit 1
fi
geometry="$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
echo "window $id: $geometry"
if [[ "$geometry" != "1280x800" ]]; then echo "expected 1280x800"; exit 1; fi

# Give the page time to draw, then require more than one colour on screen.
sleep 4
import -window "$id" "$shot"
deviation="$(convert "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
echo "screenshot $shot: deviation $deviation"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || { echo "the window looks blank"; exit 1; }
echo "1 passed, 0 failed"
