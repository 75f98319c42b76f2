#!/usr/bin/env bash
# Builds the libFuzzer target of the console input (preset "fuzz", clang with
# ASan and UBSan) and runs it for about 30 seconds from a small seed corpus.
# Any finding (crash, sanitizer report, timeout, leak) fails the script; the
# input that caused it is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz
cmake --build --preset fuzz --target input_fuzz

work=build/fuzz/run
findings=build/fuzz/findings
rm -rf "$work"
mkdir -p "$work/corpus" "$findings"

# Seeds: the first byte chooses file or pipe, terminal reading and the text
# field's layout; the rest is standard input.
seed() { printf "$2" > "$work/corpus/$1"; }
seed station       '\001 45 90\r\ny\r\n0,0\r\nn\r\n'
seed pipe          '\000 45,90\ny\n'
seed terminal      '\002 2*45\nyes\n 1*3*4 /\n\n'
seed nulls         '\005,,\n45/\n()\n7\nY\n'"''"'\n,7\n'
seed repeat        '\000 16#2*5 -1*5 2*\nskipped\nn\n'
seed quoted        '\004'"'a''b'"'\n(1,\n2)\n'
seed numbers       '\001 1.5+3 1.5-3 .5 5. -1E-50 3.40282346E38\nY\n3.4028235E38\n'
seed ctrlz         '\000 45 90\032\032\n\000\000'
seed ctrlz_third   '\003 45 90\032\r\n'
seed long_line     "\\002 $(printf '%0140d' 7)\\n"

./build/fuzz/fuzz/input_fuzz -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$work/corpus"
