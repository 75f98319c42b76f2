#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang with ASan and UBSan) and
# runs each for about 30 seconds from a small seed corpus: the console input
# statements, the station tool's line processing, then the fast path against
# the exact path. Any finding (crash,
# sanitizer report, broken invariant, timeout, leak) fails the script; the
# input that caused it is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz
cmake --build --preset fuzz

work=build/fuzz/run
findings=build/fuzz/findings
rm -rf "$work"
mkdir -p "$work/input" "$work/table" "$work/station" "$work/coefficients" "$findings"

# Input statement seeds: the first byte chooses file or pipe, terminal
# reading and the text field's layout; the rest is standard input.
seed() { printf "$2" > "$work/input/$1"; }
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

# Station tool seeds: the first byte chooses the options (bit 0 --csv,
# bit 1 --all, bit 2 --inverse, bit 3 --screen, bit 4 --fields, bits 5-7 the
# fields or the altitude); the rest is the input.
table_seed() { printf "$2" > "$work/table/$1"; }
table_seed plain       '\000# list\n40,250\n0 0\n-30\t300\n180 0\n1.3e11 0\n'
table_seed bad_lines   '\000abc,5\n45\n45,,90\n1 2 3\n1E39 0\n5 x\001y\n-30 , 300'
table_seed all_csv     '\003lat,lon\n40,250\n120 10\n'
table_seed inverse     '\004 48.2240562 312.083221\n95 1\nx 1\n'
table_seed semicolon   '\061code;lat;lon\nKIR;67,84;20,42\nBOU;40;nan\n'
table_seed tab         '\041code\tlat\tlon\nKIR\t67.84\t20.42\n'
table_seed semi_plain  '\001lat;lon\n40,5N;105W\nnan;1\n'
table_seed row_alt     '\221code,lat,alt,lon\nA,40,110,250\nB,40,-7000,250\nC,40,,250\n'
table_seed hemisphere  '\000105W 40N\n40N 50N\n10E 20W\n95N 1\nNaN 3\n'
table_seed dms         '\00040d30\04715\042N 105d15\047W\n40:30 -105:15:30.5\n40d70\047 1\n'
table_seed inverse_nan '\004nan nan\n45 NAN\n'
table_seed screen      '\010 0 0\n40 250\n-90.0005 3\n'
table_seed fields      '\061code,lat,lon\nKIR,67.84,20.42\n"Boulder, CO",40,254.76\n"open,1,2\nQ,,\n'
table_seed fields_ws   '\060 KIR 67.84 20.42 Kiruna\nSHORT 1\n'
table_seed altitude    '\242 40 250\n0 0\n'
table_seed bom         '\000\357\273\277 40,250\n'

# Station seeds: latitude, longitude and altitude as little-endian floats.
station_seed() { printf "$2" > "$work/station/$1"; }
station_seed usual     '\x00\x00\x20\x42\x00\x00\x7a\x43\x00\x00\x96\x43'   # 40, 250, 300
station_seed pole      '\x00\x00\xb4\x42\x00\x00\x00\x00\x00\x00\x96\x43'   # 90, 0, 300
station_seed beyond    '\x00\x00\x34\x43\x00\x00\x00\x00\x00\x00\x96\x43'   # 180, 0, 300
station_seed huge_lon  '\x00\x00\x34\x42\x6e\x6b\xf2\x51\x00\x00\x96\x43'   # 45, 1.3e11, 300
station_seed denormal  '\x01\x00\x00\x00\x01\x00\x00\x80\x00\x00\x00\x00'   # denormals, 0
# Four stations, one group of the batch's lanes: usual, pole, huge, denormal.
station_seed group     '\x00\x00\x20\x42\x00\x00\x7a\x43\x00\x00\x96\x43\x00\x00\xb4\x42\x00\x00\x00\x00\x00\x00\x96\x43\x00\x00\x34\x42\x6e\x6b\xf2\x51\x00\x00\x96\x43\x01\x00\x00\x00\x01\x00\x00\x80\x00\x00\x00\x00'

# Coefficient file seeds: the first byte chooses the path's ending (bit 0
# .shc, bit 1 .COF); the rest is the file.
coefficients_seed() { printf "$2" > "$work/coefficients/$1"; }
coefficients_seed shc  '\001# a model\n1 2 2 2 1 2000.0 2005.0\n 2000.0 2005.0\n1 0 -29000 -29010.5\n1 1 -1500 -1490\n1 -1 4700 4650\n2 0 -2500 -2501\n2 1 3000 3001\n2 -1 -2900 -2950\n2 2 1600 1601\n2 -2 -700 -720\n'
coefficients_seed cof  '\002    2025.0            WMM-2025     11/13/2024\n  1  0  -29351.8       0.0       12.0        0.0\n  1  1   -1410.8    4545.4        9.7      -21.5\n999999999999999999999999999999999999999999999999\n'
coefficients_seed bad  '\000 2025.0 X\n 1 0 1e3 0 0 0\n 1 1 0.5 -0.25 x 0\n9999\n'

for target in input table station coefficients; do
  ./build/fuzz/fuzz/${target}_fuzz -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/${target}-" "$work/$target"
done
