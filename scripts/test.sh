#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh              release build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --thread     ThreadSanitizer build in build-tsan/ of the tests of the code
#                                that runs on several threads (marching cubes, mesh passes,
#                                the DICOM reader)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${1:-}" = "--thread" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DISOSLAB_TSAN=ON \
    -DISOSLAB_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target tree_tests steps_tests dicom_tests march_tests storage_tests \
    meshstore_tests
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  exec ctest --test-dir build-tsan -j"$(nproc)" --output-on-failure \
    -R '^(WorkerPool|BIOfs|VolumeCache|CacheFuzzSeeds|CpuXCreate|LayerMarcher|HeadCt|March|SplitObjects|SplitObjectsSeparate|MeshThreads|MeshPrepare|MeshNormals|SkullSurface|DicomParallel|DicomReader|OrderedWork|DicomJpegDamage|DicomRescale|DicomRead|DicomScan)\.'
fi

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DISOSLAB_SANITIZE=ON -DISOSLAB_BENCH=OFF)
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# One X server for every test that needs a display (labels gl and e2e).
source scripts/xserver.sh
start_display

jobs=$(nproc)
if [ "$build" = build-asan ]; then
  # Mesa's driver leaks at exit: leak detection stays on for headless tests only.
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$build" -j"$jobs" --output-on-failure -LE 'gl|e2e'
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$build" -j"$jobs" --output-on-failure -L 'gl|e2e' \
    --no-tests=ignore
else
  ctest --test-dir "$build" -j"$jobs" --output-on-failure
fi
