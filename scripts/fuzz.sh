#!/usr/bin/env bash
# Builds the libFuzzer target of the property-tree reader with clang and runs
# it for a bounded time (default 60 s) from a copy of the checked-in corpus.
#   scripts/fuzz.sh [seconds]
# The mesh file readers (.x text, .3ds import), the DICOM file read and the
# volume cache load then run 15 s each; the DICOM target is seeded with the
# repository's sample DICOM files (tests/data/dicom, data/sample_ct) and
# deflated copies of a few, the cache target with caches converted from a few
# of the sample series.
# Fails (status 1) when the fuzzer finds a crash, a leak or a broken round trip;
# the reproducer is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${1:-60}
build=build-fuzz
dicom_seeds="$(pwd)/tests/data/dicom"
jpeg_seeds="$(pwd)/data/sample_ct"

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

work="$build/corpus"
rm -rf "$work"
mkdir -p "$work"
cp tests/fuzz/corpus/ptree_read/* "$work/"

cd "$build"
# rss_limit keeps a hostile allocation visible as a failure, not a swap storm.
./ptree_read_fuzz corpus -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 2>fuzz.log || { tail -40 fuzz.log; exit 1; }
runs=$(awk '/stat::number_of_executed_units/ { print $2 }' fuzz.log)
echo "fuzz: ptree_read ran ${runs:-0} inputs in ${seconds} s, no failure"

# The mesh file readers: a short fixed run each, so the whole script stays
# within two minutes.
for target in x_parse mesh_3ds; do
  rm -rf "corpus_$target"
  mkdir -p "corpus_$target"
  cp "../tests/fuzz/corpus/$target"/* "corpus_$target/"
  "./${target}_fuzz" "corpus_$target" -max_total_time=15 -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 2>"fuzz_$target.log" || { tail -40 "fuzz_$target.log"; exit 1; }
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "fuzz_$target.log")
  echo "fuzz: $target ran ${runs:-0} inputs in 15 s, no failure"
done

# The DICOM header and pixel read, from the sample files (the JPEG lossless
# head CT among them); a mutated length inside them is where the reader must
# not allocate without bound.
rm -rf corpus_dicom_read
mkdir -p corpus_dicom_read
n=0
while IFS= read -r -d '' file; do
  cp "$file" "corpus_dicom_read/seed$n"
  n=$((n + 1))
done < <(find "$dicom_seeds" "$jpeg_seeds" -type f -print0)
[ "$n" -gt 0 ] || { echo "fuzz: no DICOM seeds in $dicom_seeds" >&2; exit 1; }
# Deflated copies of a few of them (DCMTK's converter writes them): mutations
# of their meta groups and compressed bytes are where a reader would inflate
# without a bound.
for file in single_files/CT_small.dcm mr_small_syntaxes/MR_small.dcm mr_two_slices/0.dcm \
  ct_head/CT0054.dcm; do
  dcmconv +td "$dicom_seeds/$file" "corpus_dicom_read/deflated$n" >/dev/null 2>&1 &&
    n=$((n + 1))
done
./dicom_read_fuzz corpus_dicom_read -max_total_time=15 -max_len=200000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 2>fuzz_dicom_read.log || { tail -40 fuzz_dicom_read.log; exit 1; }
runs=$(awk '/stat::number_of_executed_units/ { print $2 }' fuzz_dicom_read.log)
echo "fuzz: dicom_read ran ${runs:-0} inputs from $n seeds in 15 s, no failure"

# The volume cache load, samples read by the worker threads included, from
# caches of the sample series (two MR slices, three CT slices of the head, one
# small CT image), converted here: they are too large to keep.
rm -rf corpus_cache_read cache_series
mkdir -p corpus_cache_read cache_series/ct_head cache_series/ct_small
cp "$dicom_seeds"/ct_head/CT000[123].dcm cache_series/ct_head/
cp "$dicom_seeds"/single_files/CT_small.dcm cache_series/ct_small/
for series in "$dicom_seeds/mr_two_slices" cache_series/ct_head cache_series/ct_small; do
  ASAN_OPTIONS=detect_leaks=0 ./cache_convert "$series" "corpus_cache_read/$(basename "$series")" \
    >/dev/null 2>cache_convert.log || { cat cache_convert.log; exit 1; }
done
./cache_read_fuzz corpus_cache_read -max_total_time=15 -max_len=400000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 2>fuzz_cache_read.log || { tail -40 fuzz_cache_read.log; exit 1; }
runs=$(awk '/stat::number_of_executed_units/ { print $2 }' fuzz_cache_read.log)
echo "fuzz: cache_read ran ${runs:-0} inputs from 3 converted series in 15 s, no failure"
