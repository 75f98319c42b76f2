#!/usr/bin/env bash
# The release preset configures the programs and the library, the grid tool
# and the Python module where their packages are found, and neither the
# tests nor the benchmarks, whose packages are found here too. No preset
# fixes the number of jobs: the generator's default decides, or
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL.
# Usage: release_preset.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$source" && cmake --preset release -B "$work/build") > "$work/configure.log"
summary() { grep -E "^-- magstation: $1 +(ON|OFF) " "$work/configure.log" | awk '{print $(NF-1)}' || true; }
for part in tests benchmarks; do
  if [ "$(summary "$part")" != "OFF" ]; then
    echo "the release preset configures the $part:" >&2
    cat "$work/configure.log" >&2
    exit 1
  fi
done
targets=$(cmake --build "$work/build" --target help)
for target in magstation magstation-table magstation_library; do
  grep -q "^$target:" <<< "$targets" || { echo "the release preset has no target $target" >&2; exit 1; }
done
if grep -qE "^(numeric|model|tools)_tests:|_bench:" <<< "$targets"; then
  echo "the release preset has test or benchmark targets" >&2
  exit 1
fi
if grep -n '"jobs"' "$source/CMakePresets.json" >&2; then
  echo "a preset fixes the number of jobs" >&2
  exit 1
fi
echo "release preset: the programs and the library, no tests or benchmarks, no fixed number of jobs"
