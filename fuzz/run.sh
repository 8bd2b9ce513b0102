#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60)
# from its committed corpus. New inputs go to a scratch directory, so the
# committed corpus does not grow. Fails on the first target that finds
# anything, and prints the path of the input that did it.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     targets: wild_match expression options conversion char_match
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(wild_match expression options conversion char_match)

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRP_FUZZ=ON -DRP_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
findings=$build/findings
rm -rf "$findings"
mkdir -p "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for t in "${targets[@]}"; do
  corpus=fuzz/corpus/$t
  [ -d "$corpus" ] || { echo "no corpus for $t" >&2; exit 2; }
  mkdir -p "$scratch/$t"
  echo "== fuzz_$t for ${seconds}s"
  status=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
    "$scratch/$t" "$corpus" >"$scratch/$t.log" 2>&1 || status=$?
  tail -n 15 "$scratch/$t.log" | grep -E '^(stat::number_of_executed_units|Done)' || true
  if [ "$status" -ne 0 ]; then
    grep -v -E '^(#[0-9]+|INFO:)' "$scratch/$t.log" | tail -n 60 >&2
    echo "fuzz_$t failed (status $status)" >&2
    for f in "$findings/$t-"*; do
      [ -e "$f" ] || { echo "  no input was written" >&2; break; }
      echo "  input: $f" >&2
      echo "  hex:   $(od -An -v -tx1 "$f" | tr -d ' \n')" >&2
    done
    exit 1
  fi
done
echo "all fuzz targets ran ${seconds}s each without a finding"
