"""magstation.grid(): the station results on a latitude-longitude grid as an
xarray Dataset, the same coordinates, values and attributes as the file that
magstation-grid writes for the same ranges."""

import datetime

import numpy as np

from . import _magstation

# magstation-grid's defaults.
DEFAULT_LAT = "-90:90:1"
DEFAULT_LON = "0:359:1"
DEFAULT_VARS = ("modip", "dip", "fh", "gm_lat", "gm_long")
# netCDF's default fill value for floats, which the tool's file holds where
# a point faulted.
FILL_VALUE = np.float32(9.96921e36)


def _xarray():
    try:
        import xarray
    except ImportError:
        raise ImportError("magstation.grid() needs xarray: install python3-xarray (Debian) "
                          "or pip install xarray") from None
    return xarray


def _range_text(name, value):
    if not isinstance(value, str):
        raise TypeError(f'{name} must be a "START:STOP:STEP" string, as magstation-grid\'s --{name} takes, '
                        f"not {type(value).__name__}")
    return value


def _altitude(value):
    """The altitude as station() takes it, a float32; TypeError for what is
    not one number. Whether the tool takes it is checked after the ranges."""
    try:
        with np.errstate(over="ignore"):  # a float32 past its range is inf, refused as the tool refuses it
            altitude = _magstation._as_float32(value, "altitude_km")
    except TypeError:
        raise TypeError(f"altitude_km must be a number, the grid's altitude in km, not {repr(value)[:80]}") from None
    if altitude.ndim != 0:
        raise TypeError(f"altitude_km must be one number, the grid's altitude, not an array of shape "
                        f"{altitude.shape}")
    return altitude[()]


def _vars_text(vars):
    if isinstance(vars, str):
        return vars
    names = list(vars)
    for v in names:
        if not isinstance(v, str):
            raise TypeError(f"vars must be names (str), or one comma-separated str, not {v!r}")
    return ",".join(names)


def grid(lat=DEFAULT_LAT, lon=DEFAULT_LON, altitude_km=300, vars=DEFAULT_VARS, *, threads=None):
    """The station results on a regular latitude-longitude grid, as an
    xarray.Dataset with CF (1.8) attributes: what magstation-grid writes.

    lat          latitudes, "START:STOP:STEP" in degrees north, within -90 ... 90
                 (default "-90:90:1")
    lon          longitudes, "START:STOP:STEP" in degrees east (default
                 "0:359:1", the dialogue's 0 ... 360 convention; "-180:180:1"
                 for -180 ... 180: the lon variable's comment says which)
    altitude_km  the altitude of the field values and fh, km (default 300),
                 one number taken as float32, as station() takes it, from
                 -1000 to 1000000
    vars         the variables: names from QUANTITIES, a list or one
                 comma-separated str (default modip, dip, fh, gm_lat, gm_long)
    threads      as for station()

    The k-th latitude is the decimal START + k*STEP, computed exactly on the
    digits given and read as the dialogue reads that decimal, exactly as the
    tool makes it: the coordinates are the tool's bit for bit, and each value
    is station() at them. Every variable is float32 on (lat, lon), with the
    tool's long_name, units, comment and actual_range; the global attributes
    are the tool's (Conventions, title, model, comment, altitude_km), with
    source and history naming this call. A point whose arithmetic faulted is
    NaN in every variable (the tool keeps the values that come before a
    fault in forming fh); ds.to_netcdf() writes NaN as the tool's
    _FillValue, 9.96921e+36. Select with the file's convention:
    ds.sel(lat=40, lon=250 - 360, method="nearest") on a -180:180 grid.

    ValueError for a range, an altitude or a variable the tool refuses, with
    its message, the argument named as here ("altitude_km '5000000.0' is
    outside -1000 ... 1000000 km"; a NaN or infinite altitude "needs a number
    of km"); TypeError for an argument of the wrong type (altitude_km None,
    text, a bool or an array; threads as for station()); ImportError when
    xarray is not installed.
    """
    xarray = _xarray()
    lat_text, lon_text = _range_text("lat", lat), _range_text("lon", lon)
    altitude = _altitude(altitude_km)
    vars_text = _vars_text(vars)
    lat_values, lat_comment = _magstation._grid_axis("lat", lat_text)
    lon_values, lon_comment = _magstation._grid_axis("lon", lon_text)
    _magstation._grid_altitude(altitude, str(altitude_km))  # as the tool's --altitude, in -1000 ... 1000000 km
    texts = _magstation._grid_texts(vars_text, float(altitude))
    if lat_values.size * lon_values.size > 1_000_000_000:
        raise ValueError(f"the grid has {lat_values.size * lon_values.size} points ({lat_values.size} latitudes "
                         f"by {lon_values.size} longitudes), more than 1000000000")
    r = _magstation.station(lat_values[:, np.newaxis], lon_values[np.newaxis, :], altitude, threads=threads)

    def coordinate(name, values, standard_name, units, axis, comment):
        attrs = {"standard_name": standard_name, "long_name": standard_name, "units": units, "axis": axis,
                 "comment": comment, "actual_range": np.array([values[0], values[-1]], dtype=np.float32)}
        return xarray.Variable(name, values, attrs, encoding={"_FillValue": None})

    coords = {
        "lat": coordinate("lat", lat_values, "latitude", "degrees_north", "Y", lat_comment),
        "lon": coordinate("lon", lon_values, "longitude", "degrees_east", "X", lon_comment),
    }
    data = {}
    for name, long_name, units, comment in texts["variables"]:
        values = getattr(r, name)
        attrs = {"long_name": long_name, "units": units, "comment": comment}
        if not np.all(np.isnan(values)):  # a variable whose every point faulted has no range
            attrs["actual_range"] = np.array([np.nanmin(values), np.nanmax(values)], dtype=np.float32)
        data[name] = xarray.Variable(("lat", "lon"), values, attrs, encoding={"_FillValue": FILL_VALUE})
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    call = f"magstation.grid(lat={lat_text!r}, lon={lon_text!r}, altitude_km={altitude_km!r}, vars={vars_text!r})"
    attrs = {
        "Conventions": "CF-1.8",
        "title": texts["title"],
        "source": f"magstation {_magstation.__version__} (Python)",
        "model": texts["model"],
        "comment": texts["comment"],
        "altitude_km": altitude,
        "history": f"{stamp}: {call}",
    }
    return xarray.Dataset(data, coords=coords, attrs=attrs)
