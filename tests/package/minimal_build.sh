#!/usr/bin/env bash
# The programs build with only a compiler and CMake: with GoogleTest, Google
# Benchmark and MPFR hidden from CMake, the release configuration leaves the
# tests and benchmarks out and builds both programs; asking for the tests
# then fails, naming the package to install.
# Usage: minimal_build.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
        -DCMAKE_DISABLE_FIND_PACKAGE_MPFR=ON)

cmake --no-warn-unused-cli -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release "${hidden[@]}" > "$work/configure.log"
cmake --build "$work/build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target magstation magstation-table > "$work/build.log"
test -x "$work/build/dialogue/magstation"
test -x "$work/build/tools/magstation-table"
if test -d "$work/build/tests" || test -d "$work/build/bench"; then
  echo "tests or benchmarks were configured although their packages are hidden" >&2
  exit 1
fi

if cmake --no-warn-unused-cli -S "$source" -B "$work/tests" -DCMAKE_BUILD_TYPE=Release -DMAGSTATION_TESTS=ON "${hidden[@]}" \
     > "$work/tests.log" 2>&1; then
  echo "the test configuration succeeded without GoogleTest" >&2
  exit 1
fi
grep -q "libgtest-dev" "$work/tests.log" || { cat "$work/tests.log" >&2; exit 1; }
echo "programs built without the test packages; the test configuration names libgtest-dev"
