"""The Python module against the station tool's --all output, and its
handling of shapes, dtypes, memory layouts, faults, threads and bad
arguments."""

import os
import subprocess
import warnings

import numpy as np
import pytest

import magstation

TABLE = os.environ.get("MAGSTATION_TABLE", "magstation-table")

FIELDS = ("gm_lat gm_long modip fh dip x_north y_east z_down f_total dec "
          "gm_lat_raw gm_long_raw modip_raw dip_raw").split()
ROUNDED = FIELDS[:5]


def bits(a):
    return np.asarray(a, dtype=np.float32).view(np.uint32)


def stored_thousandths(text):
    """The Real a column of thousandths stands for: k / 1000 formed in the
    80-bit format and rounded once."""
    k = int(text.replace(".", "").replace("-", ""))
    q = np.longdouble(k) / np.longdouble(1000)
    return np.float32(-q if text.startswith("-") else q)


def stations(count, seed):
    rng = np.random.default_rng(seed)
    lat = rng.uniform(-90, 90, count).astype(np.float32)
    lon = rng.uniform(-180, 540, count).astype(np.float32)
    # Faulting stations among them: the square root's DOMAIN error and a
    # cosine with no digit left.
    lat[::997] = np.float32(180)
    lat[5::1499] = np.float32(1.3e11)
    return lat, lon


def test_ten_thousand_stations_agree_with_the_table_tool():
    lat, lon = stations(10000, 1)
    text = "".join(f"{a!r} {b!r}\n" for a, b in zip(lat.tolist(), lon.tolist()))
    run = subprocess.run([TABLE, "--all"], input=text, capture_output=True, text=True, check=False)
    assert run.returncode == 1  # some lines failed: the faulting stations
    rows = [line.split() for line in run.stdout.splitlines() if not line.startswith("#")]
    assert len(rows) == lat.size
    r = magstation.station(lat, lon)
    for i, row in enumerate(rows):
        if row[2] == "nan":
            assert r.fault[i] in ("M6201", "M6205"), i
            assert all(np.isnan(getattr(r, f)[i]) for f in FIELDS)
            continue
        assert r.fault[i] == "", i
        want = [stored_thousandths(t) for t in row[2:7]] + [np.float32(float(t)) for t in row[7:16]]
        got = [getattr(r, f)[i] for f in FIELDS]
        assert bits(got).tolist() == bits(want).tolist(), (i, row)
    assert np.count_nonzero(r.fault != "") == sum(row[2] == "nan" for row in rows) > 10


def test_scalar_input_gives_float32_scalars():
    r = magstation.station(40, 250)
    assert isinstance(r.modip, np.float32) and r.modip == np.float32(52.958)
    assert r.fh == np.float32(1.352) and r.gm_lat == np.float32(48.224)
    assert r.fault == ""
    assert magstation.station(40.0, 250.0, 300).modip == r.modip
    zero_d = magstation.station(np.array(40.0), np.array(250.0))
    assert isinstance(zero_d.modip, np.float32) and zero_d.modip == r.modip
    assert isinstance(zero_d.fault, str)


def test_broadcasting():
    lat = np.linspace(-80, 80, 17)
    lon = np.linspace(0, 350, 36)
    grid = magstation.station(lat[:, None], lon[None, :])
    assert grid.modip.shape == (17, 36) and grid.modip.dtype == np.float32
    assert grid.fault.shape == (17, 36)
    for i in (0, 8, 16):
        for k in (0, 17, 35):
            one = magstation.station(float(lat[i]), float(lon[k]))
            assert bits(grid.dip[i, k]) == bits(one.dip)
    row = magstation.station(40.0, lon)  # lat[12] is 40
    assert row.gm_long.shape == (36,)
    assert bits(row.fh).tolist() == bits(grid.fh[12]).tolist()
    heights = magstation.station(45.0, 90.0, np.array([[0.0], [300.0], [1000.0]]))
    assert heights.f_total.shape == (3, 1)
    assert bits(heights.f_total[1, 0]) == bits(magstation.station(45.0, 90.0).f_total)
    assert magstation.station([], []).modip.shape == (0,)


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float64),
    lambda a: a.astype(np.float32),
    lambda a: a.astype(">f8"),
    lambda a: a.astype(">f4"),
    lambda a: a.astype(np.longdouble),
    lambda a: np.repeat(a, 2)[::2],  # not contiguous
    lambda a: np.asfortranarray(np.stack([a, a]))[0],
    lambda a: a.tolist(),
])
def test_dtypes_and_layouts_give_the_same_bits(convert):
    lat, lon = stations(3000, 2)
    want = magstation.station(lat, lon)
    got = magstation.station(convert(lat), convert(lon))
    for f in FIELDS:
        assert bits(getattr(got, f)).tolist() == bits(getattr(want, f)).tolist(), f
    assert got.fault.tolist() == want.fault.tolist()


def test_values_are_rounded_to_float32_to_nearest():
    x = 40.000001  # between two float32s
    assert bits(magstation.station(x, 250).gm_lat_raw) == bits(magstation.station(np.float32(x), 250).gm_lat_raw)
    ints = magstation.station(np.arange(-90, 91, 10), 0)
    floats = magstation.station(np.arange(-90, 91, 10, dtype=np.float32), np.float32(0))
    assert bits(ints.modip).tolist() == bits(floats.modip).tolist()
    big = 16777217  # 2^24 + 1 rounds to 2^24, as a float32
    assert bits(magstation.station(0, big).gm_long_raw) == bits(magstation.station(0, 16777216.0).gm_long_raw)


def test_faulting_stations_mixed_into_arrays():
    r = magstation.station([40, 180, 1.3e11, -30], [250, 0, 0, 300])
    assert r.fault.tolist() == ["", "M6201", "M6205", ""]
    for f in FIELDS:
        values = getattr(r, f)
        assert np.isnan(values[1]) and np.isnan(values[2]) and not np.isnan(values[0]), f
    single = magstation.station(180, 0)
    assert single.fault == "M6201" and np.isnan(single.modip)
    assert magstation.to_geographic(1.3e11, 0).fault == "M6205"


def float32_of_bits(word):
    return np.array([word], np.uint32).view(np.float32)[0]


def float64_of_bits(word):
    return np.array([word], np.uint64).view(np.float64)[0]


# Missing values as numpy, pandas and Python hold them: a NaN of either
# sign, quiet or signalling, in each float type.
MISSING = {
    "np.nan": np.nan,
    "float('nan')": float("nan"),
    "-nan": -float("nan"),
    "float32 nan": np.float32("nan"),
    "float32 signalling": float32_of_bits(0x7FA00000),
    "float32 -signalling": float32_of_bits(0xFF800001),
    "float64 signalling": float64_of_bits(0x7FF4000000000000),
    "float signalling": float(float64_of_bits(0x7FF0000000000001)),
    "float16 nan": np.float16("nan"),
    "longdouble nan": np.longdouble("nan"),
}


def same_dtype_array(value):
    """[value, value, value] of the value's own dtype, its bits unchanged."""
    one = np.asarray(value)
    return np.repeat(one[np.newaxis], 3)


@pytest.mark.parametrize("value", MISSING.values(), ids=MISSING.keys())
def test_a_missing_latitude_or_longitude_is_refused_not_raised(value):
    # Refused before any arithmetic: E0002 for the latitude (gm_lat for
    # to_geographic), E0003 for the longitude, NaN in the fields, and no
    # exception or warning, whatever the form the value comes in.
    assert np.isnan(value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for call in (magstation.station, magstation.to_geomagnetic, magstation.to_geographic):
            for lat, lon, code in ((value, 250, "E0002"), (40, value, "E0003")):
                r = call(lat, lon)
                assert r.fault == code, call
                assert all(np.isnan(r[f]) for f in r.keys() if f != "fault"), call
                # In arrays: of its own dtype, among ints, as objects.
                for make, faults in ((same_dtype_array, [code] * 3), (lambda v: [30, v, 50], ["", code, ""]),
                                     (lambda v: np.array([30, v, 50], object), ["", code, ""])):
                    r = call(make(lat) if lat is value else lat, make(lon) if lon is value else lon)
                    assert r.fault.tolist() == faults, call


def test_nan_refusals_come_in_their_order():
    nan = float("nan")
    # The altitude first, then the latitude, then the longitude; each
    # before the arithmetic's own faults (latitude 180's square root).
    assert magstation.station(nan, 250, 5e6).fault == "E0001"
    assert magstation.station(nan, nan).fault == "E0002"
    assert magstation.station(180, nan).fault == "E0003"
    assert magstation.to_geographic(nan, nan).fault == "E0002"
    assert magstation.to_geomagnetic(1.3e11, nan).fault == "E0003"


def test_missing_values_in_a_long_array_fault_their_own_elements():
    lat, lon = stations(20000, 12)
    missing_lat = np.zeros(lat.size, bool)
    missing_lat[3::7] = True
    missing_lon = np.zeros(lat.size, bool)
    missing_lon[5::11] = True
    lat[missing_lat] = np.nan
    lon[missing_lon] = np.float32(-np.nan)
    r = magstation.station(lat, lon, threads=4)
    assert (r.fault[missing_lat] == "E0002").all()
    assert (r.fault[missing_lon & ~missing_lat] == "E0003").all()
    good = ~(missing_lat | missing_lon)
    alone = magstation.station(lat[good], lon[good])
    assert r.fault[good].tolist() == alone.fault.tolist()
    for f in FIELDS:
        assert np.isnan(getattr(r, f)[~good]).all(), f
        assert bits(getattr(r, f)[good]).tolist() == bits(getattr(alone, f)).tolist(), f


def test_pandas_missing_values_are_refused_not_raised():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"lat": [40.0, None, 30.0], "lon": [250.0, 0.0, None]})
    r = magstation.station(frame["lat"], frame["lon"])
    assert r.fault.tolist() == ["", "E0002", "E0003"]
    # The nullable dtypes hold pandas.NA, which numpy gives as an object.
    nullable = pandas.array([40.0, None, 30.0], dtype="Float64")
    assert magstation.station(nullable, [250, 0, 300]).fault.tolist() == ["", "E0002", ""]
    assert magstation.station(40, pandas.NA).fault == "E0003"
    assert magstation.to_geographic(pandas.Series([None, 1], dtype="Int64"), 0).fault.tolist() == ["E0002", ""]


# Altitudes as float32, and whether the library accepts each: the edges of
# -1000 ... 1000000 km are in, a value that rounds to an edge too.
ALTITUDES = [(-1000, True), (0, True), (300, True), (1e6, True), (1e6 + 0.01, True),
             (-1000.1, False), (1e6 + 1, False), (float("nan"), False), (float("inf"), False),
             (float("-inf"), False), (-6371, False), (-7000, False), (1e15, False)]


def test_altitudes_outside_the_range_fault_their_own_elements():
    altitudes = np.array([a for a, _ in ALTITUDES])
    accepted = np.array([ok for _, ok in ALTITUDES])
    want = ["" if ok else "E0001" for ok in accepted]
    for lat in (40, [40] * len(ALTITUDES)):
        r = magstation.station(lat, 250, altitudes)
        assert r.fault.tolist() == want
        for f in FIELDS:
            values = getattr(r, f)
            assert np.isnan(values[~accepted]).all() and not np.isnan(values[accepted]).any(), f
    # One by one, scalars: the same, and never an exception.
    for (altitude, ok), row in zip(ALTITUDES, want):
        single = magstation.station(40, 250, altitude)
        assert single.fault == row, altitude
        assert np.isnan(single.gm_lat) != ok and np.isnan(single.fh) != ok, altitude
    # The refusal comes first, before latitude 180's square root.
    assert magstation.station(180, 0, -6371).fault == "E0001"
    assert magstation.station(180, 0, -1000).fault == "M6201"
    # A long array on several threads: only the bad elements fault, and the
    # good ones are what they are at that altitude alone.
    lat, lon = stations(5000, 11)
    alt = np.resize(altitudes.astype(np.float32), 5000)
    r = magstation.station(lat, lon, alt, threads=3)
    refused = ~np.resize(accepted, 5000)
    assert (r.fault[refused] == "E0001").all()
    assert not (r.fault[~refused] == "E0001").any()
    good = magstation.station(lat[~refused], lon[~refused], alt[~refused])
    assert bits(r.modip[~refused]).tolist() == bits(good.modip).tolist()
    assert bits(r.fh[~refused]).tolist() == bits(good.fh).tolist()


def test_the_thread_count_changes_no_bit():
    lat, lon = stations(60000, 3)
    results = [magstation.station(lat, lon, threads=t) for t in (1, 2, 3, 8, 256, None)]
    for r in results[1:]:
        for f in FIELDS:
            assert bits(getattr(r, f)).tolist() == bits(getattr(results[0], f)).tolist(), f
        assert r.fault.tolist() == results[0].fault.tolist()


def test_conversions_both_ways():
    g = magstation.to_geomagnetic([40, 0], [250, 0])
    assert bits(g.gm_lat).tolist() == bits(magstation.station([40, 0], [250, 0]).gm_lat_raw).tolist()
    back = magstation.to_geographic(g.gm_lat, g.gm_long)
    assert np.allclose(back.lat, [40, 0], atol=1e-4)
    assert back.lon.dtype == np.float32 and back.fault.tolist() == ["", ""]
    assert sorted(magstation.to_geographic(0, 0).keys()) == ["fault", "lat", "lon"]


@pytest.mark.parametrize("call, error", [
    (lambda: magstation.station("40", 250), TypeError),
    (lambda: magstation.station(40, 250j), TypeError),
    (lambda: magstation.station(True, 250), TypeError),
    (lambda: magstation.station([40, "x"], [250, 0]), TypeError),
    (lambda: magstation.station(np.zeros(3), np.zeros(4)), ValueError),
    (lambda: magstation.station(40, 250, threads=0), ValueError),
    (lambda: magstation.station(40, 250, threads=257), ValueError),
    (lambda: magstation.station(40, 250, threads=-1), ValueError),
    (lambda: magstation.station(40, 250, threads=2**32 + 4), ValueError),  # not taken modulo 2^32
    (lambda: magstation.station(40, 250, threads=2**70), ValueError),
    (lambda: magstation.station(40, 250, threads=-2**70), ValueError),
    (lambda: magstation.to_geomagnetic(40, 250, threads=10**400), ValueError),
    (lambda: magstation.station(40, 250, threads=4.0), TypeError),
    (lambda: magstation.station(40, 250, threads="4"), TypeError),
    (lambda: magstation.station(40), TypeError),
])
def test_argument_errors(call, error):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value)


@pytest.mark.parametrize("threads", [np.int64(3), np.int32(2), np.uint8(1), np.intp(256), np.array(4)],
                         ids=lambda t: repr(t))
def test_threads_take_any_integer(threads):
    lat, lon = stations(3000, 4)
    calls = [(magstation.station, (lat, lon)), (magstation.to_geomagnetic, (lat, lon)),
             (magstation.to_geographic, (lat, lon))]
    for call, arguments in calls:
        want, got = call(*arguments, threads=int(threads)), call(*arguments, threads=threads)
        for name in got.keys():
            values = getattr(got, name)
            if name == "fault":
                assert values.tolist() == want.fault.tolist()
            else:
                assert bits(values).tolist() == bits(getattr(want, name)).tolist(), (call, name)


# A count is an integer, numpy's as well as Python's, within 1 ... 256 as
# an int is; not a bool, which numpy no longer takes as an index either,
# nor a float or an array of more than one dimension.
@pytest.mark.parametrize("threads, error, message", [
    (np.int64(0), ValueError, "threads must be from 1 to 256, not 0"),
    (np.int16(-3), ValueError, "threads must be from 1 to 256, not -3"),
    (np.uint64(2**64 - 1), ValueError, "threads must be from 1 to 256, not an int of 64 bits"),
    (True, TypeError, "threads must be an integer or None, not bool"),
    (np.bool_(False), TypeError, "threads must be an integer or None, not numpy.bool_"),
    (np.array(True), TypeError, "threads must be an integer or None, not numpy.ndarray"),
    (np.float64(4), TypeError, "threads must be an integer or None, not numpy.float64"),
    (np.array([4]), TypeError, "threads must be an integer or None, not numpy.ndarray"),
    (4.0, TypeError, "threads must be an integer or None, not float"),
])
def test_threads_that_are_refused(threads, error, message):
    for call in (magstation.station, magstation.to_geomagnetic, magstation.to_geographic):
        with pytest.raises(error) as raised:
            call(40, 250, threads=threads)
        assert str(raised.value) == message


def test_dict_and_dataframe():
    r = magstation.station([40, 180], [250, 0])
    d = dict(r)
    assert list(d) == FIELDS + ["fault"]
    assert bits(d["modip"]).tolist() == bits(r.modip).tolist()
    pandas = pytest.importorskip("pandas")
    frame = r.to_dataframe()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["lat", "lon"] + FIELDS + ["fault"]
    assert frame["modip"].dtype == np.float32 and frame["fault"].tolist() == ["", "M6201"]
    assert frame["lat"].tolist() == [40, 180] and frame["lon"].tolist() == [250, 0]


@pytest.mark.parametrize("result, position, columns", [
    # The position is given as float32, broadcast to the results' shape.
    (lambda: magstation.station([[10.1], [20]], [250, 0.3]), ([10.1, 10.1, 20, 20], [250, 0.3, 250, 0.3]),
     ["lat", "lon"] + FIELDS + ["fault"]),
    (lambda: magstation.station(40, 250), ([40], [250]), ["lat", "lon"] + FIELDS + ["fault"]),
    (lambda: magstation.to_geomagnetic(-12.05, [284.67, 0]), ([-12.05, -12.05], [284.67, 0]),
     ["lat", "lon", "gm_lat", "gm_long", "fault"]),
    (lambda: magstation.to_geographic([48.2], 312.1), ([48.2], [312.1]),
     ["gm_lat", "gm_long", "lat", "lon", "fault"]),
])
def test_the_dataframe_starts_with_the_position(result, position, columns):
    pytest.importorskip("pandas")
    frame = result().to_dataframe()
    assert list(frame.columns) == columns
    for name, values in zip(columns[:2], position):
        assert frame[name].dtype == np.float32
        assert bits(frame[name]).tolist() == bits(values).tolist(), name


def test_the_fields_are_the_catalogue():
    # A quantity added to the library's catalogue reaches every consumer:
    # the module's fields, keys and dict (and so the DataFrame, made from
    # the dict), and the table tool's columns, all in the catalogue's order.
    names = [q.name for q in magstation.QUANTITIES]
    assert names == FIELDS  # the order users rely on
    assert [q.name for q in magstation.QUANTITIES if q.thousandths] == ROUNDED
    r = magstation.station([40, 180], [250, 0])
    assert list(r.keys()) == list(r) == list(r.to_dict()) == names + ["fault"]
    scalar = magstation.station(40, 250)
    assert list(scalar.to_dict()) == names + ["fault"]
    for q in magstation.QUANTITIES:
        assert isinstance(q, magstation.Quantity)
        doc = getattr(magstation.StationResult, q.name).__doc__
        assert doc.startswith(q.description), (q.name, doc)
        assert (q.unit if q.unit != "degree" else "degrees") in doc, (q.name, doc)
        assert bits(getattr(r, q.name)).tolist() == bits(r[q.name]).tolist()
    header = subprocess.run([TABLE, "--all"], input="", capture_output=True, text=True, check=True).stdout
    assert header.split() == ["#", "lat", "lon"] + names


def test_version_and_docstrings():
    assert magstation.__version__.count(".") == 2
    for f in (magstation.station, magstation.to_geomagnetic, magstation.to_geographic):
        assert "degrees" in f.__doc__
    assert "MHz" in magstation.StationResult.fh.__doc__
    assert "gauss" in magstation.StationResult.f_total.__doc__


@pytest.mark.parametrize("call", [
    lambda: magstation.station(10**400, 0),
    lambda: magstation.station(0, -10**400),
    lambda: magstation.station(40, 250, 2**1024),
    lambda: magstation.to_geomagnetic(10**400, 0),
    lambda: magstation.to_geographic(0, 10**400),
])
def test_ints_beyond_the_double_range_overflow(call):
    with pytest.raises(OverflowError):
        call()


def test_ints_within_the_double_range_are_taken_as_their_float32():
    # 2^1000 is a double, beyond float32: inf, as float('inf') gives.
    big = magstation.station(0, 2**1000)
    inf = magstation.station(0, float("inf"))
    assert big.fault == inf.fault
    assert bits([getattr(big, f) for f in FIELDS]).tolist() == bits([getattr(inf, f) for f in FIELDS]).tolist()
    assert bits(magstation.station(0, 2**64).gm_long_raw) == bits(magstation.station(0, float(2**64)).gm_long_raw)


@pytest.mark.parametrize("lat, lon", [
    (None, 0),
    (0, None),
    ([None, 40], 0),
    ([40, 50], [None, 250]),
    ([[40, 50], [None, 60]], 0),
    (np.array([1.5, None], dtype=object), 0),
    (np.array(None), 0),
    (np.array(["1.5", 2.0], dtype=object), 0),  # numpy would parse the text
    ([40, [250]], 0),
])
def test_none_and_text_among_numbers_are_type_errors(lat, lon):
    with pytest.raises(TypeError, match="must be a number or an array of numbers"):
        magstation.station(lat, lon)


def test_none_in_the_altitude_and_the_conversions_is_a_type_error():
    for call in (lambda: magstation.station(40, 250, None), lambda: magstation.station(40, 250, [300, None]),
                 lambda: magstation.to_geomagnetic([None], [0]), lambda: magstation.to_geographic(0, None)):
        with pytest.raises(TypeError):
            call()


def test_objects_that_are_numbers_are_still_taken():
    import decimal
    import fractions
    # Object arrays, from ints past 2^64 or numbers of other types, and NaN
    # given explicitly, a missing latitude.
    mixed = magstation.station([40, 2**70, decimal.Decimal("-30"), fractions.Fraction(1, 2), float("nan")],
                               [250, 0, 300, 0, 0])
    plain = magstation.station(np.array([40, float(2**70), -30, 0.5, float("nan")]), np.array([250, 0, 300, 0, 0]))
    for f in FIELDS:
        assert bits(getattr(mixed, f)).tolist() == bits(getattr(plain, f)).tolist(), f
    assert mixed.fault.tolist() == plain.fault.tolist()
    assert mixed.fault[0] == "" and mixed.fault[2] == "" and mixed.fault[4] == "E0002"
    assert magstation.station(float("nan"), 0).fault == plain.fault[4]


@pytest.mark.parametrize("lat", [[10**400], [40, -10**400], np.array([1.0, 10**400], dtype=object)])
def test_ints_beyond_the_double_range_in_arrays_overflow(lat):
    with pytest.raises(OverflowError):
        magstation.station(lat, 0)


def test_the_type_error_says_where_the_none_is():
    with pytest.raises(TypeError, match=r"lat .*not None \(at index \(1, 0\)\)"):
        magstation.station([[40, 50], [None, 60]], 0)
    with pytest.raises(TypeError, match=r"lon .*not None \(at index 2\)"):
        magstation.station(0, [1, 2, None])


# The child sizes one call to run for about CALL_SECONDS (from a timed
# sample), says so just before making it, and reports how it ended, then
# checks that the module still computes the same bits afterwards.
INTERRUPTED_CHILD = r"""
import signal, sys, time
import numpy as np
import magstation

signal.signal(signal.SIGINT, signal.default_int_handler)  # even if the parent ignores SIGINT
threads = int(sys.argv[1])
CALL_SECONDS = 8.0
lat = np.linspace(-89, 89, 50000, dtype=np.float32)
start = time.monotonic()
magstation.station(lat, lat, threads=threads)
per_station = (time.monotonic() - start) / lat.size
count = min(int(CALL_SECONDS / per_station), 30_000_000)  # at most 2.6 GB of results
big = np.resize(lat, count)
want = magstation.station(lat[:5000], lat[:5000])
print("calling", count, count * per_station, flush=True)
start = time.monotonic()
try:
    magstation.station(big, big, threads=threads)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start, flush=True)
else:
    print("finished", time.monotonic() - start, flush=True)
again = magstation.station(lat[:5000], lat[:5000], threads=threads)
assert again.modip.view(np.uint32).tolist() == want.modip.view(np.uint32).tolist()
print("still computes", flush=True)
"""


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_interrupts_a_long_call_promptly(threads):
    import signal
    import sys
    import time
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_CHILD, str(threads)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        line = child.stdout.readline().split()
        assert line and line[0] == "calling", (line, child.stderr.read())
        expected = float(line[2])
        time.sleep(0.5)  # into the call
        signal_sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        ended = time.monotonic() - signal_sent
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    lines = out.splitlines()
    assert lines[0].split()[0] == "interrupted", (lines, expected)
    assert lines[1] == "still computes"
    # Far sooner than the whole call: before, the interruption came only
    # when it had ended.
    assert ended < 2.0 and ended < expected / 3, (ended, expected)


def zeros(shape):
    """float32 zeros of a shape, taking no memory (one element, broadcast)."""
    return np.broadcast_to(np.float32(0), shape)


@pytest.mark.parametrize("call, elements, fields", [
    # 2^41 stations: 176 TiB of results, past any machine.
    (lambda: magstation.station(np.zeros((2**21, 1), np.float32), np.zeros((1, 2**20), np.float32)), 2**41,
     len(FIELDS)),
    (lambda: magstation.station(0, zeros((2**20, 1)), zeros((2**20,))), 2**40, len(FIELDS)),
    (lambda: magstation.to_geomagnetic(zeros((2**21, 1)), zeros((1, 2**20))), 2**41, 2),
    (lambda: magstation.to_geographic(zeros((2**40,)), 0), 2**40, 2),
])
def test_results_past_the_memory_are_refused_before_allocating(call, elements, fields):
    import re
    import tracemalloc
    tracemalloc.start()
    try:
        with pytest.raises(MemoryError) as raised:
            call()
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 2**26, peak  # numpy's arrays are traced: nothing of that size was made
    # The message gives the bytes asked for: the results at least (float32
    # fields, five-character faults), with copies of the arguments at most.
    asked = int(re.search(r"\((\d+) bytes\)", str(raised.value)).group(1))
    assert elements * (fields + 5) * 4 <= asked <= elements * (fields + 5 + 3) * 4
    assert "TiB" in str(raised.value) and "memory" in str(raised.value)


def test_an_element_count_past_2_to_the_64_is_a_memory_error():
    # numpy cannot even broadcast these (a ValueError); the request is for
    # 2^96 stations, past any memory.
    with pytest.raises(MemoryError, match="more than 2\\^64 bytes"):
        magstation.station(zeros((2**32, 1, 1)), zeros((1, 2**32, 1)), zeros((2**32,)))


def test_an_empty_broadcast_of_large_extents_is_computed():
    r = magstation.station(zeros((2**40, 0)), zeros((1, 1)))
    assert r.modip.shape == (2**40, 0) and r.fault.shape == (2**40, 0)
