#!/usr/bin/env bash
# Installs what is missing, builds isoslab and runs it on the sample series.
# Without a display it runs under Xvfb, saves a screenshot and prints its path.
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
sleep 5
shot="$PWD/build/isoslab-screenshot.png"
if kill -0 "$pid" 2>/dev/null; then
  xwd -root -silent | convert xwd:- "$shot"
  kill "$pid" 2>/dev/null || true
  echo "screenshot: $shot"
else
  wait "$pid" && status=0 || status=$?
  echo "isoslab ended with status $status before a screenshot was taken"
  exit "$status"
fi
