#!/usr/bin/env bash
# The map recipes run and draw their pictures: examples/modip-map.sh with GMT
# (a PNG and a PDF) and examples/modip_map.py with matplotlib, each PNG of
# the size its recipe gives it; matplotlib's contour labels legible and its
# dip equator named. Each runs in an empty folder and leaves the picture there
# and nothing else (no gmt.history, gmt.conf or session folder of GMT's).
# Without a package a recipe needs, it says which and ends with 77, which
# ctest counts as skipped.
# Usage: map_recipes.sh GRID_TOOL EXAMPLES_DIR PYTHON (gmt|python)
set -euo pipefail
tool=$1 examples=$2 python=$3 which=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The folder the recipe runs in, empty.
run=$work/run
mkdir "$run"

# The width and height of a PNG, from its header.
png_size() {
  "$python" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print(*struct.unpack(">II", data[16:24]))
PY
}

# Within 10 % of the expected size: fonts and GMT's cropping move a few pixels.
check_size() {
  local file=$1 width=$2 height=$3
  read -r w h < <(png_size "$file")
  if (( w < width * 9 / 10 || w > width * 11 / 10 || h < height * 9 / 10 || h > height * 11 / 10 )); then
    echo "$file is ${w}x${h}, not about ${width}x${height}" >&2
    exit 1
  fi
  echo "$file: ${w}x${h} pixels, $(stat -c %s "$file") bytes"
}

# The recipe's folder holds the picture alone: check_only_picture FOLDER NAME.
check_only_picture() {
  local left
  left=$(cd "$1" && ls -A)
  if [ "$left" != "$2" ]; then
    echo "the recipe left other files than its picture $2 in its folder:" $left >&2
    exit 1
  fi
}

skip() {
  echo "skipped: $1 is missing: install the Debian package $2"
  exit 77
}
"$python" -c "" 2> /dev/null || skip "Python" python3

case $which in
  gmt)
    command -v gmt > /dev/null || skip "GMT" gmt
    test -d /usr/share/gmt-gshhg || skip "GMT's coastlines" gmt-gshhg-low
    # GMT makes its PNG pictures with Ghostscript.
    command -v gs > /dev/null || skip "Ghostscript" ghostscript
    (cd "$run" && MAGSTATION_GRID_TOOL=$tool bash "$examples/modip-map.sh" map.png)
    check_only_picture "$run" map.png
    check_size "$run/map.png" 973 1304
    # The same map for print as a PDF.
    rm "$run/map.png"
    (cd "$run" && MAGSTATION_GRID_TOOL=$tool bash "$examples/modip-map.sh" map.pdf)
    check_only_picture "$run" map.pdf
    test "$(head -c 5 "$run/map.pdf")" = "%PDF-" || { echo "map.pdf is not a PDF" >&2; exit 1; }
    ;;
  python)
    "$python" -c "import numpy" 2> /dev/null || skip "numpy" python3-numpy
    "$python" -c "import netCDF4" 2> /dev/null || skip "Python's netCDF4" python3-netcdf4
    "$python" -c "import matplotlib" 2> /dev/null || skip "matplotlib" python3-matplotlib
    "$tool" --lat -90:90:2 --lon -180:180:2 --vars modip,fh --output "$work/grid.nc"
    (cd "$run" && "$python" "$examples/modip_map.py" "$work/grid.nc" -o map.png)
    check_only_picture "$run" map.png
    check_size "$run/map.png" 1000 1000
    # The figure it saves: contour labels of 9 points or more (12.5 pixels
    # at its 100 dpi), each on a halo, and the dip equator named along
    # itself twice, as on the GMT map.
    "$python" - "$examples/modip_map.py" "$work/grid.nc" <<'PY'
import runpy, sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.figure
saved = []
matplotlib.figure.Figure.savefig = lambda figure, *args, **kwargs: saved.append(figure)
recipe, grid = sys.argv[1:3]
sys.argv = [recipe, grid, "--no-coastlines", "-o", "unsaved.png"]
runpy.run_path(recipe, run_name="__main__")
labels = [text for axes in saved[0].axes for text in axes.texts]
names = [text for text in labels if text.get_text() == "dip equator"]
assert len(names) == 2, f"the dip equator is named {len(names)} times"
assert len(labels) > 10, f"{len(labels)} contour labels"
for text in labels:
    assert text.get_fontsize() >= 9, f"label {text.get_text()} of {text.get_fontsize()} points"
    assert text.get_path_effects(), f"label {text.get_text()} without a halo"
print(f"{len(labels)} labels, the dip equator named twice")
PY
    ;;
esac
echo "1 passed, 0 failed"
