#!/bin/sh
# The table tool's whole output with a dated model for a fixed list of
# stations, by its SHA-256: every value correctly rounded, so the same bytes
# on every machine and in every build.
#
#   table_model_digest.sh STATION_LIST MAGSTATION_TABLE COUNT MODEL DATE STDOUT_SHA256 STDERR_SHA256 [EMULATOR...]
set -eu
list=$1 table=$2 count=$3 model=$4 date=$5 want_out=$6 want_err=$7
shift 7
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$@" "$list" "$count" > "$dir/in"
status=0
"$@" "$table" --model "$model" --date "$date" --altitude 0 < "$dir/in" > "$dir/out" 2> "$dir/err" || status=$?
got_out=$(sha256sum < "$dir/out" | cut -d' ' -f1)
got_err=$(sha256sum < "$dir/err" | cut -d' ' -f1)
echo "$count stations, $model at $date: status $status, $(wc -l < "$dir/out") lines, $(wc -l < "$dir/err") refused"
echo "stdout $got_out"
echo "stderr $got_err"
# Stations beyond the poles or of longitudes outside -180 ... 360 are
# refused, which makes the status 1.
[ "$status" = 1 ] && [ "$got_out" = "$want_out" ] && [ "$got_err" = "$want_err" ]
