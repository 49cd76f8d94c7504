#!/bin/sh
# Runs every fuzz target under libFuzzer with ASan and UBSan for SECONDS each
# (default 60), one after the other, from its seed corpus and dictionary.
# New inputs collect in BUILD/work/<target> (outside the tree); a finding is
# copied into fuzz/corpus/<target>/ as a regression input, so that the
# corpus replay of the tests fails on it until it is fixed. Exits 1 when any
# target found something, 0 otherwise (and when clang cannot build them).
#   usage: fuzz/run.sh [SECONDS] [BUILD]
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
jobs=${JOBS:-2}
targets="line_dispatch config data_load calc_evaluate status_line box_dialogue agw_frames hostmode_answers kiss_ax25"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, the timed fuzz runs are skipped (the corpora still replay in the tests)"
  exit 0
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DMERIDAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
programs=""
for t in $targets; do programs="$programs fuzz_$t"; done
# shellcheck disable=SC2086 # one word per program
cmake --build "$build" -j "$jobs" --target $programs

# The fake drives go to a directory of this run, on a tmpfs when there is
# one; whatever a killed target leaves there goes with it.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/meridan-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

found=0
for t in $targets; do
  work="$build/work/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  dict=""
  [ -f "fuzz/$t.dict" ] && dict="-dict=fuzz/$t.dict"
  echo "fuzz: $t for ${seconds}s"
  # -max_len: room for line_dispatch's longer dialogues and agw_frames' frames
  # over their data bound, and never less than twice the largest seed, so
  # that no seed is cut when the fuzzer reads it.
  largest=$(find "fuzz/corpus/$t" -type f -exec wc -c {} + | awk '$2 != "total" && $1 > m { m = $1 } END { print m + 0 }')
  max_len=$((largest * 2))
  [ "$max_len" -lt 8192 ] && max_len=8192
  # shellcheck disable=SC2086 # $dict is empty or one option
  if ! TMPDIR="$scratch" "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" $dict \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$build/work/$t.log" 2>&1; then
    found=1
  fi
  tail -n 12 "$build/work/$t.log" | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|broken property|SUMMARY' || true
  for f in "$findings"/*; do
    [ -f "$f" ] || continue
    found=1
    cp "$f" "fuzz/corpus/$t/"
    echo "fuzz: $t found $(basename "$f"), kept as fuzz/corpus/$t/$(basename "$f") (log: $build/work/$t.log)"
    rm -f "$f"
  done
done
[ "$found" = 0 ] && echo "fuzz: no finding in $targets"
exit "$found"
