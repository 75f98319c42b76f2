"""magstation: the geomagnetic (dipole) coordinates, modified dip, electron
gyrofrequency fH and dip of stations, from a built-in degree-11 main-field
model, bit for bit as the magstation dialogue computes them.

    >>> import magstation
    >>> r = magstation.station(40, 250)
    >>> r.modip, r.fh
    (52.958, 1.352)

station(lat, lon, altitude_km=300) takes scalars or array-likes of any shape
that broadcast together and returns float32 results of the broadcast shape;
to_geomagnetic(lat, lon) and to_geographic(gm_lat, gm_long) convert
positions; grid(lat="-90:90:1", lon="0:359:1", altitude_km=300) gives a
grid as an xarray Dataset, as magstation-grid writes it. Angles are in degrees, altitudes in km, field values in gauss,
fH in MHz; QUANTITIES lists a station's result fields in their order, each
a Quantity with its name, unit and description. A station whose arithmetic
faults has its report code in the result's `fault` field and NaN
elsewhere, and so has a station refused before any arithmetic: "E0001" an
altitude outside -1000 ... 1000000 km, "E0002" a NaN latitude, "E0003" a
NaN longitude (a missing value: np.nan, pandas.NA); it never raises. Bad
arguments do: TypeError (None or text among the numbers), ValueError,
OverflowError (an int past the double's range), and MemoryError for
results larger than the machine's memory.
Ctrl-C interrupts a long call (KeyboardInterrupt).

The built-in coefficients are a fixed degree-11 set whose epoch is not
recorded, kept for exact reproduction of legacy results: not a current
main-field model (for today's field use an IGRF or WMM model).
"""

from ._magstation import (
    QUANTITIES,
    GeographicResult,
    GeomagneticResult,
    Quantity,
    StationResult,
    __version__,
    station,
    to_geographic,
    to_geomagnetic,
)
from ._grid import grid

__all__ = [
    "station",
    "grid",
    "to_geomagnetic",
    "to_geographic",
    "StationResult",
    "GeomagneticResult",
    "GeographicResult",
    "QUANTITIES",
    "Quantity",
    "__version__",
]
