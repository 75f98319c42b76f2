#!/usr/bin/env bash
# Global maps of the modified dip (modip) and of the electron gyrofrequency
# fH at 300 km, drawn with GMT from a grid that magstation-grid computes:
# a colour scale, contours every 10 degrees with labels, the dip equator
# (modip 0) drawn bold and the coastlines; fH below, contours every 0.1 MHz.
#
# Usage: modip-map.sh [OUTPUT.png]            (default: modip-map.png)
# Environment:
#   MAGSTATION_GRID_TOOL  the grid tool (default: magstation-grid on PATH)
#   MAP_STEP              the grid's step, degrees (default: 1)
#   MAP_DPI               the picture's resolution (default: 150)
# Needs GMT 6 with its coastlines (Debian: gmt gmt-gshhg-low).
set -euo pipefail

me=modip-map.sh
out=${1:-modip-map.png}
tool=${MAGSTATION_GRID_TOOL:-magstation-grid}
step=${MAP_STEP:-1}
dpi=${MAP_DPI:-150}
case $out in
  *.png) ;;
  *) echo "$me: the picture is a PNG: its name ends in .png, not '$out'" >&2; exit 2 ;;
esac
if ! command -v "$tool" > /dev/null; then
  echo "$me: cannot find '$tool': put magstation-grid on PATH or name it in MAGSTATION_GRID_TOOL" >&2
  exit 2
fi
if ! command -v gmt > /dev/null; then
  echo "$me: cannot find gmt: install GMT 6 (Debian: gmt gmt-gshhg-low)" >&2
  exit 2
fi
tool=$(command -v "$tool")
out_dir=$(cd "$(dirname "$out")" && pwd)
out_name=$(basename "$out" .png)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# GMT keeps its session and settings in the scratch directory, not in $HOME.
export GMT_TMPDIR=$work GMT_USERDIR=$work
cd "$work"

"$tool" --lat "-90:90:$step" --lon "-180:180:$step" --vars modip,fh --output grid.nc

gmt begin map png E$dpi
  gmt set FONT_ANNOT_PRIMARY 8p FONT_LABEL 9p FONT_TITLE 11p MAP_TITLE_OFFSET 4p MAP_FRAME_PEN 0.5p
  gmt subplot begin 2x1 -Fs16c/8.2c -M0.2c/1.3c -Rd -JN0/16c
    gmt subplot set 0
    gmt makecpt -Cpolar -T-90/90/10
    gmt grdimage "grid.nc?modip" -B0 -B+t"Modified dip (modip) at 300 km"
    gmt coast -Dc -A10000 -W0.35p,gray20
    gmt grdcontour "grid.nc?modip" -C10 -A10+f6p,Helvetica,gray10+u@. -W0.25p,gray25
    gmt grdcontour "grid.nc?modip" -C0, -W1.6p,black
    gmt colorbar -DJBC+w12c/0.25c+o0/0.35c+h -Bxa30f10+l"modip (degrees); bold: the dip equator (modip 0)"
    gmt subplot set 1
    gmt makecpt -Cviridis -T0.5/1.8/0.1
    gmt grdimage "grid.nc?fh" -B0 -B+t"Electron gyrofrequency fH at 300 km"
    gmt coast -Dc -A10000 -W0.35p,gray90
    gmt grdcontour "grid.nc?fh" -C0.1 -A0.2+f6p,Helvetica,white -W0.25p,white
    gmt colorbar -DJBC+w12c/0.25c+o0/0.35c+h -Bxa0.2f0.1+l"fH (MHz)"
  gmt subplot end
gmt end

mv "map.png" "$out_dir/$out_name.png"
echo "$me: wrote $out_dir/$out_name.png"
