"""The station-list example runs on a CSV list with a header and shows the
module's numbers."""

import os
import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "modip_stations.py"


def test_the_station_list_example(tmp_path):
    stations = tmp_path / "stations.csv"
    stations.write_text('\ufeffcode,name,lat,lon\nBOU,"Boulder, CO",40.14,254.76\nBAD,Nowhere,180,0\n',
                        encoding="utf-8")
    run = subprocess.run([sys.executable, str(EXAMPLE), str(stations)], capture_output=True, text=True,
                         env=os.environ, check=True)
    lines = run.stdout.splitlines()
    assert lines[0].split() == ["code", "lat", "lon", "gm_lat", "gm_long", "modip", "dip", "fH", "MHz"]
    assert lines[1].split() == ["BOU", "40.1400", "254.7600", "49.029", "317.463", "53.425", "67.515", "1.372"]
    assert lines[2].split() == ["BAD", "180.0000", "0.0000", "M6201"]
