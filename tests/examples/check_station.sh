#!/usr/bin/env bash
# An example station program (examples/station.cpp, station.c) prints what
# the dialogue computes for the stations on its command line, says which
# fault a station's arithmetic met, and refuses what is no latitude and
# longitude.
# Usage: check_station.sh PROGRAM...
set -uo pipefail
failed=0 passed=0

# The arguments, the status, and the output: a station's line or fault on
# stdout, for a refusal the start of the usage line on stderr.
# The worked example; the southern and western hemispheres, with Huancayo
# near the dip equator; latitude 180, whose square root is of a negative
# number; and arguments that are wrong.
cases=(
  "40 250|0|gm_lat 48.224  gm_long 312.083  modip 52.958  fh 1.352 MHz  dip 66.446"
  "-12.05 284.67|0|gm_lat -0.702  gm_long 354.592  modip 3.172  fh 0.682 MHz  dip 3.140"
  "180 0|1|M6201 sqrt: DOMAIN error"
  "40|2|usage: "
  "40 250 300|2|usage: "
  "forty 250|2|usage: "
  "40 250x|2|usage: "
)

check() {
  local program=$1 arguments=$2 want_status=$3 want=$4 got status
  # shellcheck disable=SC2086
  if [ "$want_status" = 2 ]; then
    got=$("$program" $arguments 2>&1 > /dev/null)
  else
    got=$("$program" $arguments)
  fi
  status=$?
  # A station's line exactly; of the usage line, its start.
  local match=$got
  [ "$want_status" = 2 ] && match=${got:0:${#want}}
  if [ "$status" != "$want_status" ] || [ "$match" != "$want" ]; then
    echo "FAIL: $(basename "$program") $arguments: status $status, printed '$got'; want status $want_status, '$want'"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

for program in "$@"; do
  for c in "${cases[@]}"; do
    IFS='|' read -r arguments status want <<< "$c"
    check "$program" "$arguments" "$status" "$want"
  done
done
echo "$passed passed, $failed failed"
test "$failed" = 0
