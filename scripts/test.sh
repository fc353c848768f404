#!/usr/bin/env bash
# Runs every test: installs what the build needs, checks that every source
# file follows .clang-format and includes only its own layer and those
# below, builds and tests the tree once plainly and once
# under AddressSanitizer and UndefinedBehaviorSanitizer with warnings as
# errors, then runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${OVW_FUZZ_SECONDS:-30}

bash scripts/deps.sh

echo "== layout (.clang-format) and layers"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
bash scripts/check-layers.sh

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== plain build"
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVW_WERROR=ON

echo "== Debian package"
bash scripts/package-test.sh build

echo "== sanitizer build (address, undefined)"
# Allocation stacks unwound through libraries built without frame pointers
# (Qt), so that a leak report names their frames, which tests/lsan.supp
# matches; twelve frames keep that unwinding affordable.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=12 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DOVW_SANITIZE=ON -DOVW_BENCH=OFF -DOVW_WERROR=ON

echo "== fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVW_FUZZ=ON -DOVW_GUI=OFF -DOVW_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
for target in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  artifacts="build-fuzz/artifacts/$name"
  mkdir -p "$artifacts"
  echo "-- $name"
  # A fixed seed makes the CI run repeat what was run before it landed.
  "$target" -seed=1 -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$artifacts/" "$corpus" 2>&1 | tail -n 3
  echo "fuzz: $name passed"
done
echo "all tests passed"
