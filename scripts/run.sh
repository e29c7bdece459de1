#!/usr/bin/env bash
# Installs what is missing, builds isoslab and runs it (on the sample series
# when data/sample_ct exists). With a display the window opens there; without
# one the program runs under Xvfb, a screenshot of its window is saved and
# its path printed, and the program is ended with the Q key.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target isoslab

program=build/app/isoslab
sample=(-in data/sample_ct)
[ -d data/sample_ct ] || sample=()

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$program" "${sample[@]}" "$@"
fi

source scripts/xserver.sh
start_display
"$program" "${sample[@]}" "$@" &
pid=$!
# The program tags its window with its process id; wait until it has its
# start size (a refused graphics card leaves it small behind a message box).
window=""
shown=""
for _ in $(seq 100); do
  window=$(xdotool search --all --pid "$pid" --name '^glutFrame$' 2>/dev/null | head -n1 || true)
  if [ -n "$window" ] && [ "$(xwininfo -id "$window" | awk '/Width:/ {print $2}')" = 1024 ]; then
    shown=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$shown" ]; then
  kill "$pid" 2>/dev/null || true
  wait "$pid" && status=0 || status=$?
  echo "isoslab ended with status $status before its window showed"
  exit 1
fi
sleep 1 # the first frames at the full size
shot="$PWD/build/isoslab-screenshot.png"
xwd -silent -id "$window" | convert xwd:- "$shot"
echo "screenshot: $shot"
xdotool mousemove --window "$window" 512 450 key q 2>/dev/null || true
wait "$pid" && status=0 || status=$?
echo "isoslab ended with status $status"
