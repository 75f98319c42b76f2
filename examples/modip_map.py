#!/usr/bin/env python3
"""Maps of the modified dip (modip) and of the electron gyrofrequency fH
from a grid that magstation-grid wrote, drawn with matplotlib.

    magstation-grid --lat -90:90:1 --lon -180:180:1 --vars modip,fh --output grid.nc
    python3 modip_map.py grid.nc -o modip-map.png

The modip panel has a colour scale, contours every 10 degrees, labelled
every 20, and the dip equator (modip 0) in bold and named along itself; the
fH panel contours every 0.1 MHz, labelled every 0.2. As in the GMT recipe
(modip-map.sh), the labels sit where the contours cross two slanting lines
over the Pacific and the Indian Ocean, clear of most coasts, each with a
white halo that keeps it legible on the colours.
Coastlines come from GMT's coastline data when the gmt program is at hand
(Debian: gmt gmt-gshhg-low); without it the maps have none.

Needs numpy, matplotlib and netCDF4 (Debian: python3-numpy
python3-matplotlib python3-netcdf4); xarray users can open the same file
with xarray.open_dataset.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib import patheffects
    import netCDF4
except ImportError as missing:
    sys.exit(
        f"modip_map.py: {missing}: install the Debian packages python3-numpy python3-matplotlib "
        "python3-netcdf4 and run this with that Python (/usr/bin/python3)"
    )


def coastlines(west, east, south, north):
    """Coastline segments [(lon, lat), ...] from GMT, or [] without it."""
    gmt = shutil.which("gmt")
    if gmt is None:
        return []
    # GMT writes gmt.history into the folder it runs in (GMT 6.4 does so even
    # with --GMT_HISTORY=false on its command line), so it runs in a scratch
    # folder of its own, with its session and settings there too: nothing is
    # left in the caller's folder or in $HOME.
    try:
        with tempfile.TemporaryDirectory(prefix="modip_map-") as scratch:
            text = subprocess.run(
                [gmt, "coast", f"-R{west}/{east}/{south}/{north}", "-Dc", "-A10000", "-W", "-M"],
                check=True, capture_output=True, text=True, timeout=120, cwd=scratch,
                env={**os.environ, "GMT_TMPDIR": scratch, "GMT_USERDIR": scratch},
            ).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    segments, points = [], []
    for line in text.splitlines():
        if line.startswith(">"):
            if points:
                segments.append(np.array(points))
            points = []
        elif line.strip():
            lon, lat = line.split()[:2]
            points.append((float(lon), float(lat)))
    if points:
        segments.append(np.array(points))
    return segments


# Where the contour labels go: along two slanting lines, over the Pacific and
# over the Indian Ocean (those of the GMT recipe), and along two others for
# the dip equator's name, over the Pacific and over Africa (far enough from
# longitude 0 to fit on a map of 0 ... 360). Where a grid's window meets none
# of them, matplotlib places the labels.
LABEL_LINES = [((-175, -70), (-140, 70)), ((70, -70), (90, 60))]
EQUATOR_LINES = [((-150, -40), (-150, 40)), ((25, -40), (25, 40))]
LABEL_SIZE = 9  # points: 12.5 pixels at the figure's 100 dpi
HALO = [patheffects.withStroke(linewidth=2.5, foreground="white")]


def sample(lon, lat, values, x, y):
    """The grid's values at the points (x, y), interpolated bilinearly (NaN
    outside the grid and where a point faulted), and the longitudes x in the
    grid's convention."""
    if lon.min() >= 0:  # a grid of longitudes 0 ... 360
        x = np.where(x < 0, x + 360, x)
    outside = (x < lon.min()) | (x > lon.max()) | (y < lat.min()) | (y > lat.max())
    i = np.interp(y, lat, np.arange(lat.size))
    j = np.interp(x, lon, np.arange(lon.size))
    i0 = np.minimum(np.floor(i).astype(int), lat.size - 2)
    j0 = np.minimum(np.floor(j).astype(int), lon.size - 2)
    fi, fj = i - i0, j - j0
    v = np.ma.filled(np.ma.asarray(values, dtype=float), np.nan)
    inside = ((1 - fi) * ((1 - fj) * v[i0, j0] + fj * v[i0, j0 + 1])
              + fi * ((1 - fj) * v[i0 + 1, j0] + fj * v[i0 + 1, j0 + 1]))
    return np.where(outside, np.nan, inside), x


def crossings(lon, lat, values, levels, lines):
    """The points where the contours of the levels cross the lines."""
    points = []
    for (x0, y0), (x1, y1) in lines:
        t = np.linspace(0, 1, 2001)
        x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
        v, x = sample(lon, lat, values, x, y)
        for level in levels:
            d = v - level
            # NaN, outside the grid, crosses nothing.
            for k in np.nonzero(d[:-1] * d[1:] < 0)[0]:
                f = d[k] / (d[k] - d[k + 1])
                points.append((x[k] + f * (x[k + 1] - x[k]), y[k] + f * (y[k + 1] - y[k])))
    return points


def label(ax, contours, levels, label_format, points, weight="normal"):
    """Labels the contours of the levels at the points (where matplotlib
    chooses, without any), dark on a white halo."""
    texts = ax.clabel(contours, levels=levels, fmt=label_format, fontsize=LABEL_SIZE, inline=True,
                      inline_spacing=4, manual=points or False)
    for text in texts:
        text.set_color("black")
        text.set_fontweight(weight)
        text.set_path_effects(HALO)


def panel(ax, lon, lat, values, levels, cmap, lines, labels, label_format, title, unit, coast, coast_colour):
    filled = ax.contourf(lon, lat, values, levels=levels, cmap=cmap, extend="neither")
    contours = ax.contour(lon, lat, values, levels=lines, colors="0.2", linewidths=0.4, linestyles="solid")
    label(ax, contours, labels, label_format, crossings(lon, lat, values, labels, LABEL_LINES))
    for segment in coast:
        ax.plot(segment[:, 0], segment[:, 1], color=coast_colour, linewidth=0.4)
    ax.set_xlim(lon.min(), lon.max())
    ax.set_ylim(lat.min(), lat.max())
    ax.set_aspect("equal")
    ax.set_title(title, fontsize=11)
    ax.set_xlabel("longitude (degrees east)", fontsize=8)
    ax.set_ylabel("latitude (degrees north)", fontsize=8)
    ax.tick_params(labelsize=7)
    bar = plt.colorbar(filled, ax=ax, orientation="horizontal", fraction=0.05, pad=0.02, aspect=40)
    bar.set_label(unit, fontsize=8)
    bar.ax.tick_params(labelsize=7)


def main():
    parser = argparse.ArgumentParser(description="Maps of modip and fH from a magstation-grid netCDF file.")
    parser.add_argument("grid", help="netCDF file from magstation-grid with the variables modip and fh")
    parser.add_argument("-o", "--output", default="modip-map.png", help="the PNG to write (default: modip-map.png)")
    parser.add_argument("--no-coastlines", action="store_true", help="draw no coastlines")
    args = parser.parse_args()

    try:
        grid = netCDF4.Dataset(args.grid)
    except OSError as error:
        sys.exit(f"modip_map.py: cannot read {args.grid}: {error.strerror or error}")
    with grid:
        missing = [name for name in ("lat", "lon", "modip", "fh") if name not in grid.variables]
        if missing:
            sys.exit(f"modip_map.py: {args.grid} has no {', '.join(missing)}: make it with --vars modip,fh")
        lat = grid["lat"][:].astype(float)
        lon = grid["lon"][:].astype(float)
        # Masked where a point faulted (the _FillValue).
        modip = grid["modip"][:]
        fh = grid["fh"][:]
        altitude = grid.getncattr("altitude_km") if "altitude_km" in grid.ncattrs() else 300
    coast = [] if args.no_coastlines else coastlines(lon.min(), lon.max(), lat.min(), lat.max())

    figure, (top, bottom) = plt.subplots(2, 1, figsize=(10, 10), dpi=100, layout="constrained")
    # Every other contour is labelled; modip 0, the dip equator, is named
    # instead.
    modip_labels = [level for level in range(-80, 81, 20) if level != 0]
    panel(top, lon, lat, modip, np.arange(-90, 91, 10), "bwr", np.arange(-80, 81, 10), modip_labels,
          "%d°", f"Modified dip (modip) at {altitude:g} km", "modip (degrees); bold: the dip equator (modip 0)",
          coast, "0.15")
    equator = top.contour(lon, lat, modip, levels=[0], colors="black", linewidths=1.8)
    label(top, equator, [0], {0: "dip equator"}, crossings(lon, lat, modip, [0], EQUATOR_LINES), weight="bold")
    fh_levels = np.arange(np.floor(fh.min() * 10) / 10, np.ceil(fh.max() * 10) / 10 + 0.05, 0.1)
    panel(bottom, lon, lat, fh, fh_levels, "viridis", fh_levels, fh_levels[::2], "%.1f",
          f"Electron gyrofrequency fH at {altitude:g} km", "fH (MHz)", coast, "0.9")
    figure.savefig(args.output)
    print(f"modip_map.py: wrote {args.output}" + ("" if coast or args.no_coastlines else " (no coastlines: gmt not found)"))


if __name__ == "__main__":
    main()
