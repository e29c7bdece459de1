#!/usr/bin/env bash
# Mutation check: does the suite notice one small change of the program?
#
#   scripts/mutate.sh FILE LINE_REGEX SED_EXPR TEST_REGEX [--full]
#
# Applies SED_EXPR (e.g. 's/GL_FRONT : GL_BACK/GL_BACK : GL_FRONT/') to the one
# line of FILE that matches LINE_REGEX (grep -E; it must match exactly one
# line, and the expression must change it), builds the mutant in build-mut/,
# runs the tests whose names match TEST_REGEX (ctest -R; "" for all) and
# restores FILE, whatever happens. With --full a mutant that those tests miss
# goes on to the whole suite (all labels) before it is called a survivor.
#
# A failure is confirmed before it counts: the failing tests run once more on
# the mutant and once on the restored program, where they must pass (else the
# verdict is "flaky"); the restored program is the one in build/, brought up
# to date first, so that build-mut/ need not be built twice per mutant (run no
# tests from build/ meanwhile: its program may be relinked under them). The
# last line printed is the verdict:
#   caught: TEST...  |  survived  |  flaky: TEST...  |  not built
# Exit status 0 for caught, 1 for survived, 3 for flaky or not built, 2 for a
# wrong command line. The release build in build-mut/ is configured on first
# use; the tests needing a display use $DISPLAY, or an Xvfb of their own. The
# build's and the tests' output of the last run is in build-mut/mutate.log.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

usage() {
  sed -n '2,/^set /p' "$0" | sed '$d' >&2
  exit 2
}
[ $# -ge 4 ] || usage
file=$1 pattern=$2 expr=$3 tests=$4 full=${5:-}
[ -z "$full" ] || [ "$full" = --full ] || usage
[ -f "$file" ] || { echo "no file $file" >&2; exit 2; }
git diff --quiet -- "$file" || { echo "$file has changes of its own: commit or stash them" >&2; exit 2; }

mapfile -t lines < <(grep -nE -- "$pattern" "$file" | cut -d: -f1)
[ ${#lines[@]} -eq 1 ] || { echo "'$pattern' matches ${#lines[@]} lines of $file, not one" >&2; exit 2; }
line=${lines[0]}

# The display first: start_display sets an EXIT trap of its own.
source scripts/xserver.sh
start_display
restore() { git checkout -q -- "$file"; }
trap 'restore; [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null' EXIT
trap 'exit 130' INT TERM # through the EXIT trap
sed -i -e "${line}${expr}" "$file"
if git diff --quiet -- "$file"; then
  echo "'$expr' leaves line $line of $file as it is" >&2
  exit 2
fi
echo "mutant $file:$line"
git diff -U0 -- "$file" | grep '^[-+][^-+]'

dir=build-mut
[ -f "$dir/build.ninja" ] ||
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DISOSLAB_BENCH=OFF >/dev/null
log=$dir/mutate.log
: >"$log"
# Builds the tree in build directory $1.
rebuild() { cmake --build "$1" -j4 >>"$log" 2>&1 || { tail -n 30 "$log"; return 1; }; }
# Runs the tests of build directory $1 matching $2 (ctest -R; "" for all);
# prints the names of the failed ones, one per line.
run() {
  local -a filter=()
  [ -z "$2" ] || filter=(-R "$2")
  rm -f "$1/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$1" -j4 --output-on-failure "${filter[@]}" >>"$log" 2>&1
  [ -f "$1/Testing/Temporary/LastTestsFailed.log" ] &&
    cut -d: -f2- "$1/Testing/Temporary/LastTestsFailed.log"
  return 0
}
names_regex() { printf '^(%s)$' "$(printf '%s\n' "$@" | sed 's/[].[*^$()+?{}|\\]/\\&/g' | paste -sd'|')"; }

rebuild "$dir" || { echo "not built"; exit 3; }
mapfile -t failed < <(run "$dir" "$tests")
if [ ${#failed[@]} -eq 0 ] && [ -n "$full" ] && [ -n "$tests" ]; then
  echo "no failure in '$tests': the whole suite"
  mapfile -t failed < <(run "$dir" "")
fi
if [ ${#failed[@]} -eq 0 ]; then
  echo "survived"
  exit 1
fi
echo "failed on the mutant: ${failed[*]}"
# Once more on the mutant, then on the program as it was.
only=$(names_regex "${failed[@]}")
mapfile -t again < <(run "$dir" "$only")
restore
[ -f build/build.ninja ] ||
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
rebuild build || { echo "not built"; exit 3; }
mapfile -t clean < <(run build "$only")
if [ ${#again[@]} -eq 0 ] || [ ${#clean[@]} -ne 0 ]; then
  echo "failed again on the mutant: ${again[*]:-none}; failed on the program: ${clean[*]:-none}"
  echo "flaky: ${failed[*]}"
  exit 3
fi
echo "caught: ${again[*]}"
