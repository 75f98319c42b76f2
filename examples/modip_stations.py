"""Modified dip, dip and gyrofrequency of the stations of a CSV list.

The list has a header line and columns named code, lat and lon (degrees),
and any others, which are passed over:

    code,name,lat,lon
    BOU,"Boulder, CO",40.14,254.76
    HUA,Huancayo,-12.05,284.67

    python3 examples/modip_stations.py stations.csv [ALTITUDE_KM]

prints one line per station. The numbers are the magstation dialogue's, bit
for bit; a station whose arithmetic faults shows its report code instead.
"""

import csv
import sys

import numpy as np

import magstation


def main(path, altitude_km=300.0):
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        print("no stations")
        return
    codes = [row.get("code", "") for row in rows]
    lat = np.array([float(row["lat"]) for row in rows])
    lon = np.array([float(row["lon"]) for row in rows])
    r = magstation.station(lat, lon, altitude_km)
    print(f"{'code':8} {'lat':>9} {'lon':>9} {'gm_lat':>8} {'gm_long':>8} {'modip':>8} {'dip':>8} {'fH MHz':>7}")
    for i, code in enumerate(codes):
        if r.fault[i]:
            print(f"{code:8} {lat[i]:9.4f} {lon[i]:9.4f}  {r.fault[i]}")
            continue
        print(f"{code:8} {lat[i]:9.4f} {lon[i]:9.4f} {r.gm_lat[i]:8.3f} {r.gm_long[i]:8.3f} "
              f"{r.modip[i]:8.3f} {r.dip[i]:8.3f} {r.fh[i]:7.3f}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) == 3 else 300.0)
