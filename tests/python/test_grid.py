"""magstation.grid() against the file magstation-grid writes for the same
ranges: coordinates and values bit for bit, attributes word for word."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import magstation

GRID_TOOL = os.environ.get("MAGSTATION_GRID") or shutil.which("magstation-grid")
ALL = [q.name for q in magstation.QUANTITIES]
# Where the Python Dataset names itself instead of the tool.
OWN = {"source", "history"}


def bits(a):
    return np.asarray(a, dtype=np.float32).view(np.uint32)


def tool_file(tmp_path, lat, lon, altitude, vars):
    if not GRID_TOOL:
        pytest.skip("magstation-grid is not built (it needs libnetcdf-dev)")
    netCDF4 = pytest.importorskip("netCDF4", reason="install python3-netcdf4")
    path = tmp_path / "tool.nc"
    subprocess.run([GRID_TOOL, "--lat", lat, "--lon", lon, "--altitude", altitude, "--vars", ",".join(vars),
                    "--output", str(path)], check=True, capture_output=True)
    data = netCDF4.Dataset(path)
    data.set_auto_maskandscale(False)
    return data


def attributes(variable):
    return {name: variable.getncattr(name) for name in variable.ncattrs()}


def same(a, b):
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray) or isinstance(a, np.floating):
        a, b = np.atleast_1d(a), np.atleast_1d(b)
        return a.dtype == b.dtype and bits(a).tolist() == bits(b).tolist()
    return a == b


@pytest.mark.parametrize("lat, lon, altitude, vars", [
    ("-60:60:30", "0:300:60", "450", ALL),
    ("-90:90:7.5", "-180:180:12.5", "300", ["modip", "dip", "fh", "gm_lat", "gm_long"]),
    # Decimals that binary steps would miss: 0.1 apart, across 0.
    ("-0.3:0.4:0.1", "249.95:250.25:0.05", "300", ["modip", "fh"]),
    ("89.9:90:0.05", "-30:30:20", "0.5", ["dip", "z_down", "gm_long_raw"]),
])
def test_the_grid_is_the_tools_file(tmp_path, lat, lon, altitude, vars):
    pytest.importorskip("xarray", reason="install python3-xarray")
    expected = tool_file(tmp_path, lat, lon, altitude, vars)
    ds = magstation.grid(lat=lat, lon=lon, altitude_km=float(altitude), vars=vars)
    assert list(ds.data_vars) == list(vars)
    assert list(ds.dims) == ["lat", "lon"]
    for name in ["lat", "lon"] + list(vars):
        got, want = ds[name], expected.variables[name]
        assert got.dtype == np.float32 and got.shape == want.shape, name
        assert bits(got.values).tolist() == bits(want[:]).tolist(), name
        want_attributes = {k: v for k, v in attributes(want).items() if k != "_FillValue"}
        assert list(got.attrs) == list(want_attributes), name
        for key, value in want_attributes.items():
            assert same(got.attrs[key], value), (name, key, got.attrs[key], value)
    want_globals = attributes(expected)
    assert list(ds.attrs) == list(want_globals)
    for key, value in want_globals.items():
        if key not in OWN:
            assert same(ds.attrs[key], value), (key, ds.attrs[key], value)
    assert ds.attrs["source"] == f"magstation {magstation.__version__} (Python)"
    assert "magstation.grid(lat=" in ds.attrs["history"]


def test_the_grid_written_by_xarray_reads_as_the_tools(tmp_path):
    # Fill values and the coordinates' lack of one survive to_netcdf.
    pytest.importorskip("xarray", reason="install python3-xarray")
    expected = tool_file(tmp_path, "-80:80:40", "0:350:50", "300", ["modip", "fh"])
    path = tmp_path / "python.nc"
    magstation.grid("-80:80:40", "0:350:50", vars="modip,fh").to_netcdf(path)
    import netCDF4
    written = netCDF4.Dataset(path)
    written.set_auto_maskandscale(False)
    for name in ("lat", "lon", "modip", "fh"):
        assert bits(written.variables[name][:]).tolist() == bits(expected.variables[name][:]).tolist(), name
        assert ("_FillValue" in attributes(written.variables[name])) == (name in ("modip", "fh")), name
    assert bits(written.variables["fh"].getncattr("_FillValue")).tolist() == bits(9.96921e36).tolist()


def test_the_values_are_station_at_the_coordinates():
    pytest.importorskip("xarray", reason="install python3-xarray")
    ds = magstation.grid("40:40:1", "250:250:1", altitude_km=300, vars=ALL)
    r = magstation.station(40, 250)
    for name in ALL:
        assert bits(ds[name].values[0, 0]).tolist() == bits(getattr(r, name)).tolist(), name
    assert float(ds.modip.sel(lat=40, lon=250)) == pytest.approx(52.958, abs=1e-6)


def test_a_faulting_point_is_nan_without_a_range():
    pytest.importorskip("xarray", reason="install python3-xarray")
    ds = magstation.grid("0:0:1", "1.3e11:1.3e11:1", vars="modip")
    assert np.isnan(ds.modip.values).all()
    assert "actual_range" not in ds.modip.attrs


@pytest.mark.parametrize("kwargs, error, message", [
    ({"lat": "0:10"}, ValueError, "lat needs \"START:STOP:STEP\", not '0:10'"),
    ({"lat": "-91:0:1"}, ValueError, "lat: latitudes lie within -90 ... 90, and '-91:0:1' goes beyond"),
    ({"lon": "0:10:-1"}, ValueError, "lon: the step must be positive, not '-1'"),
    ({"lon": "10:0:1"}, ValueError, "lon: the start '10' is after the stop in '10:0:1'"),
    ({"lon": "0:x:1"}, ValueError, "lon: 'x' is not a number"),
    ({"lon": "100:100.00001:0.000001"}, ValueError, "finer than single precision holds"),
    ({"lat": "0:1e-46:1e-46"}, ValueError, "finer than single precision holds"),
    ({"lon": "0:1e39:1e39"}, ValueError, "beyond the single-precision range"),
    ({"vars": "modip,nope"}, ValueError, "vars: "),
    ({"lat": -90}, TypeError, "lat must be a \"START:STOP:STEP\" string"),
    ({"vars": ["modip", 3]}, TypeError, "vars must be names"),
])
def test_ranges_and_variables_the_tool_refuses(kwargs, error, message):
    pytest.importorskip("xarray", reason="install python3-xarray")
    with pytest.raises(error) as raised:
        magstation.grid(**kwargs)
    assert message in str(raised.value)


@pytest.mark.parametrize("kwargs, message", [
    # A NUL, a newline or a tab in a range or a variable is shown as Python
    # shows it, and the message goes on after it.
    ({"lat": "0:1\x00junk:1"}, "lat: '1\\x00junk' is not a number"),
    ({"lon": "0:10\x00"}, "lon needs \"START:STOP:STEP\", not '0:10\\x00'"),
    ({"lat": "0\n:1:1"}, "lat: '0\\n' is not a number"),
    ({"lon": "0:1:\t1\x7f"}, "lon: '\\t1\\x7f' is not a number"),
    ({"vars": "modip,fh\x00"}, "vars: unknown variable 'fh\\x00'; the variables are gm_lat, "),
    # Printable text is quoted as the tool quotes it.
    ({"lat": "0:1\\x:1"}, "lat: '1\\x' is not a number"),
    ({"lat": "0:d\u00e9j\u00e0:1"}, "lat: 'd\u00e9j\u00e0' is not a number"),
])
def test_messages_show_every_character(kwargs, message):
    pytest.importorskip("xarray", reason="install python3-xarray")
    with pytest.raises(ValueError) as raised:
        magstation.grid(**{"lat": "0:0:1", "lon": "0:0:1", **kwargs})
    assert str(raised.value).startswith(message), str(raised.value)


# An altitude the tool refuses, as Python gives it and as the tool's
# --altitude takes it: the message is the tool's, the argument named as
# Python names it.
TOOL_REFUSED_ALTITUDES = [
    (5000000, "5000000"),
    (5e6, "5000000.0"),
    (-1000.1, "-1000.1"),
    (1000001.0, "1000001.0"),
    (float("nan"), "nan"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
]


@pytest.mark.parametrize("altitude, text", TOOL_REFUSED_ALTITUDES)
def test_an_altitude_the_tool_refuses_is_refused_with_its_message(altitude, text):
    pytest.importorskip("xarray", reason="install python3-xarray")
    if not GRID_TOOL:
        pytest.skip("magstation-grid is not built (it needs libnetcdf-dev)")
    run = subprocess.run([GRID_TOOL, "--lat", "0:0:1", "--lon", "0:0:1", "--altitude", text, "--format", "xyz"],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 2
    tool_message = run.stderr.splitlines()[0].removeprefix("magstation-grid: ")
    with pytest.raises(ValueError) as raised:
        magstation.grid("0:0:1", "0:0:1", altitude_km=altitude)
    assert str(raised.value) == tool_message.replace("--altitude", "altitude_km")


@pytest.mark.parametrize("altitude, error, message", [
    (5e6, ValueError, "altitude_km '5000000.0' is outside -1000 ... 1000000 km"),
    (np.float32(-1000.5), ValueError, "altitude_km '-1000.5' is outside -1000 ... 1000000 km"),
    (np.int64(-7000), ValueError, "altitude_km '-7000' is outside -1000 ... 1000000 km"),
    (1e39, ValueError, "altitude_km needs a number of km, not '1e+39'"),  # beyond float32
    (np.nan, ValueError, "altitude_km needs a number of km, not 'nan'"),
    (np.float32("-inf"), ValueError, "altitude_km needs a number of km, not '-inf'"),
    (None, TypeError, "altitude_km must be a number"),
    ("450", TypeError, "altitude_km must be a number"),
    (True, TypeError, "altitude_km must be a number"),
    (450j, TypeError, "altitude_km must be a number"),
    ([300, 450], TypeError, "altitude_km must be one number"),
    (10**400, OverflowError, ""),
])
def test_altitudes_grid_refuses(altitude, error, message):
    pytest.importorskip("xarray", reason="install python3-xarray")
    with pytest.raises(error) as raised:
        magstation.grid("0:0:1", "0:0:1", altitude_km=altitude, vars="fh")
    assert str(raised.value).startswith(message), str(raised.value)


@pytest.mark.parametrize("altitude", [-1000, 1e6, 1e6 + 0.01, np.float32(450.5), np.int64(450), np.array(450.5), 0])
def test_altitudes_grid_takes_are_station_altitudes(altitude):
    # The edges are in, a value that rounds to one too, taken as float32
    # as station() takes it.
    pytest.importorskip("xarray", reason="install python3-xarray")
    ds = magstation.grid("40:40:1", "250:250:1", altitude_km=altitude, vars="fh,f_total")
    r = magstation.station(40, 250, altitude)
    assert r.fault == ""
    assert bits(ds.fh.values[0, 0]) == bits(r.fh) and bits(ds.f_total.values[0, 0]) == bits(r.f_total)
    assert isinstance(ds.attrs["altitude_km"], np.float32)
    assert bits(ds.attrs["altitude_km"]) == bits(np.float32(altitude))


def test_grid_takes_any_integer_as_threads():
    pytest.importorskip("xarray", reason="install python3-xarray")
    want = magstation.grid("-10:10:5", "0:40:10", vars="modip")
    got = magstation.grid("-10:10:5", "0:40:10", vars="modip", threads=np.int64(2))
    assert bits(got.modip.values).tolist() == bits(want.modip.values).tolist()
    with pytest.raises(TypeError, match="threads must be an integer or None, not bool"):
        magstation.grid("0:0:1", "0:0:1", threads=True)


@pytest.mark.parametrize("lon, words", [
    ("0:359:1", "0 ... 360, as the magstation dialogue takes them"),
    ("-180:180:1", "-180 ... 180"),
    ("0:90:1", "the same in the 0 ... 360 and the -180 ... 180 convention"),
    ("-200:200:100", "beyond both"),
])
def test_the_longitude_comment_names_the_convention(lon, words):
    pytest.importorskip("xarray", reason="install python3-xarray")
    comment = magstation.grid("0:0:1", lon, vars="modip").lon.attrs["comment"]
    assert comment.startswith("degrees east, ") and words in comment, comment


def test_without_xarray_grid_says_what_to_install():
    code = ("import sys; sys.modules['xarray'] = None\n"
            "import magstation\n"
            "try:\n    magstation.grid()\nexcept ImportError as e:\n    print(e)\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, check=True)
    assert "install python3-xarray (Debian) or pip install xarray" in run.stdout


def test_help_shows_signatures_and_docstrings():
    import pydoc
    station = pydoc.render_doc(magstation.station, renderer=pydoc.plaintext)
    assert "station(lat: object, lon: object, altitude_km: object = 300.0, *, threads: object = None)" in station
    assert "altitude above the ellipsoid" in station
    grid = pydoc.render_doc(magstation.grid, renderer=pydoc.plaintext)
    assert "grid(lat='-90:90:1', lon='0:359:1', altitude_km=300" in grid and "xarray.Dataset" in grid


def test_the_stub_names_what_the_module_has():
    import ast
    import pathlib
    stub = pathlib.Path(magstation.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    names = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    names |= {t.id for n in tree.body if isinstance(n, (ast.AnnAssign,)) for t in [n.target]}
    assert set(magstation.__all__) <= names, set(magstation.__all__) - names
    fields = {n.name for c in tree.body if isinstance(c, ast.ClassDef) and c.name == "StationResult"
              for n in c.body if isinstance(n, ast.FunctionDef)}
    assert fields == set(ALL)
