#!/bin/sh
# The table tool's whole output for a fixed list of stations, by its SHA-256:
# the same on every machine and in either working format.
#
#   table_digest.sh STATION_LIST MAGSTATION_TABLE COUNT STDOUT_SHA256 STDERR_SHA256 [EMULATOR...]
set -eu
list=$1 table=$2 count=$3 want_out=$4 want_err=$5
shift 5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$@" "$list" "$count" > "$dir/in"
status=0
"$@" "$table" --all < "$dir/in" > "$dir/out" 2> "$dir/err" || status=$?
got_out=$(sha256sum < "$dir/out" | cut -d' ' -f1)
got_err=$(sha256sum < "$dir/err" | cut -d' ' -f1)
echo "$count stations: status $status, $(wc -l < "$dir/out") lines"
echo "stdout $got_out"
echo "stderr $got_err"
[ "$status" = 0 ] && [ "$got_out" = "$want_out" ] && [ "$got_err" = "$want_err" ]
