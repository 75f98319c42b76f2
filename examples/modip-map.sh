#!/usr/bin/env bash
# Global maps of the modified dip (modip) and of the electron gyrofrequency
# fH at 300 km, drawn with GMT from a grid that magstation-grid computes, for
# print: a frame with a labelled graticule, a colour scale with its units,
# contours every 10 degrees with labels, the dip equator (modip 0) drawn bold
# and named, and the coastlines; fH below, contours every 0.1 MHz.
#
# Usage: modip-map.sh [OUTPUT.png | OUTPUT.pdf]   (default: modip-map.png)
# Environment:
#   MAGSTATION_GRID_TOOL  the grid tool (default: magstation-grid on PATH)
#   MAP_STEP              the grid's step, degrees (default: 1)
#   MAP_DPI               a PNG's resolution (default: 150); a PDF is vector
#                         graphics, but for the colour images
# Needs GMT 6 with its coastlines (Debian: gmt gmt-gshhg-low).
set -euo pipefail

me=modip-map.sh
out=${1:-modip-map.png}
tool=${MAGSTATION_GRID_TOOL:-magstation-grid}
step=${MAP_STEP:-1}
dpi=${MAP_DPI:-150}
case $out in
  *.png) format="png E$dpi" suffix=.png ;;
  *.pdf) format=pdf suffix=.pdf ;;
  *) echo "$me: the picture is a PNG or a PDF: its name ends in .png or .pdf, not '$out'" >&2; exit 2 ;;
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
out_name=$(basename "$out" $suffix)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# GMT keeps its session and settings in the scratch directory, not in $HOME.
export GMT_TMPDIR=$work GMT_USERDIR=$work
cd "$work"

"$tool" --lat "-90:90:$step" --lon "-180:180:$step" --vars modip,fh --output grid.nc

# For print: each panel framed, with a graticule every 30 degrees labelled
# on the frame. The contour labels sit where the contours cross two slanting
# lines over the Pacific and the Indian Ocean, so that they stand apart
# rather than in a column, every other contour (every 20 degrees, 0.2 MHz),
# none on a contour shorter than 2 cm. The modip 0 contour carries no number:
# the bold line is named "dip equator" along itself, over the Pacific and
# over Africa, clear of the coasts.
labels_oceans=-Gl-175/-70/-140/70,70/-70/90/60
labels_equator=-Gl-150/-40/-150/40,15/-40/15/40
# shellcheck disable=SC2086
gmt begin map $format
  gmt set FONT_ANNOT_PRIMARY 7p,Helvetica FONT_LABEL 8p,Helvetica FONT_TITLE 10p,Helvetica-Bold \
    MAP_TITLE_OFFSET 3p MAP_FRAME_PEN 0.6p MAP_TICK_LENGTH_PRIMARY 2p MAP_ANNOT_OFFSET_PRIMARY 2p \
    MAP_GRID_PEN_PRIMARY 0.2p,gray45,. FORMAT_GEO_MAP dddF
  gmt subplot begin 2x1 -Fs16c/8.2c -M0.3c/1.5c -Rd -JN0/16c
    gmt subplot set 0
    gmt makecpt -Cpolar -T-90/90/10
    gmt grdimage "grid.nc?modip" -Bxa60g30 -Bya30g30 -BWSen+t"Modified dip (modip) at 300 km"
    gmt coast -Dc -A10000 -W0.4p,gray15
    gmt grdcontour "grid.nc?modip" -C10 -A20+f7p,Helvetica,black+u@. $labels_oceans -Q2c+z -W0.3p,gray25
    gmt grdcontour "grid.nc?modip" -C0, -A0,+l"dip equator"+f7p,Helvetica-Bold,black $labels_equator -W1.6p,black
    gmt colorbar -DJBC+w12c/0.25c+o0/0.8c+h -Bxa30f10+u@. -Bx+l"modip (degrees); bold line: the dip equator (modip 0@.)"
    gmt subplot set 1
    gmt makecpt -Cviridis -T0.5/1.8/0.1
    gmt grdimage "grid.nc?fh" -Bxa60g30 -Bya30g30 -BWSen+t"Electron gyrofrequency fH at 300 km"
    gmt coast -Dc -A10000 -W0.4p,gray90
    gmt grdcontour "grid.nc?fh" -C0.1 -A0.2+f7p,Helvetica,black+gwhite+c1p/1p $labels_oceans -Q2c -W0.3p,white \
      --FORMAT_FLOAT_MAP=%.1f
    gmt colorbar -DJBC+w12c/0.25c+o0/0.8c+h -Bxa0.2f0.1 -Bx+l"fH (MHz)"
  gmt subplot end
gmt end

mv "map$suffix" "$out_dir/$out_name$suffix"
echo "$me: wrote $out_dir/$out_name$suffix"
