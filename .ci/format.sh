#!/usr/bin/env bash
# The layout check: every C and C++ source of the tree as .clang-format lays
# it out (clang-format 14, Debian 12's). Prints the lines that differ and
# fails; `clang-format -i FILE` mends a file.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
