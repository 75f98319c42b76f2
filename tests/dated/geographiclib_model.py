#!/usr/bin/env python3
"""Writes a main-field coefficient file (.shc or .COF) in GeographicLib's
MagneticModel data format, so that its MagneticModel can evaluate the same
model as magstation: NAME.wmm (text) and NAME.wmm.cof (binary) in a folder.

    python3 geographiclib_model.py SOURCE FOLDER [NAME]

NAME is the source's file name without its ending, in lower case, unless
given: data/IGRF14.shc becomes igrf14.wmm and igrf14.wmm.cof. The same
source always gives the same bytes.

The build runs it on the project's data files (data/IGRF14.shc,
data/WMM2025.COF) into the build tree, for tests/dated/geographiclib_test.cpp
and bench/models_bench.cpp.

How each model becomes GeographicLib's:
  - a .shc file: coefficients at epochs an equal step apart, linear between
    them. GeographicLib's models are the same: NumModels sets of
    coefficients at Epoch, Epoch + DeltaEpoch, ..., linear between two of
    them, and after the last set its rate of change per year, for dates
    past the last model. So the .shc's epochs but its last are the models,
    and the rate is that of the last interval, (last - last but one) /
    step: IGRF-14's 27 epochs 1900.0 ... 2030.0 are 26 models 1900.0 ...
    2025.0 and the rate (2030.0 - 2025.0) / 5. MinTime and MaxTime are the
    first and the last epoch.
  - a .COF file: a model at its epoch with its yearly rates, NumModels 1,
    DeltaEpoch 5, MinTime the epoch and MaxTime five years after it.
Each coefficient is the double nearest the file's decimal, and each rate of
a .shc the double nearest its exact quotient. The heights, MinHeight -1000 m
and MaxHeight 1000000 m, cover -1 ... 1000 km; GeographicLib checks neither
heights nor dates, it only reports them.

The format, as GeographicLib's MagneticModel reads it (and as
bench/data/make_magnetic_model.py writes it too):
  - NAME.wmm, text: the line "WMMF-1", then "Key value" lines;
  - NAME.wmm.cof, binary, little-endian: the 8-character ID, then for each
    of the NumModels + 1 coefficient sets N and M as 4-byte ints followed by
    the C (cosine, g) and S (sine, h) coefficients as 8-byte doubles in
    column major order: C(n,m) for m = 0 ... M, n = m ... N, then S likewise
    for m = 1 ... M. The degree 0 term is 0.
"""

import struct
import sys
from fractions import Fraction
from pathlib import Path

RADIUS_M = 6371200
MIN_HEIGHT_M = -1000
MAX_HEIGHT_M = 1000000
COF_YEARS = 5  # a .COF model's years of validity


class Model:
    """Epoch, DeltaEpoch, MinTime and MaxTime as Fractions; degree; the sets
    of (g, h) dictionaries keyed by (n, m), the models then the rate."""

    def __init__(self, degree, epoch, delta, first, last, sets):
        self.degree, self.epoch, self.delta, self.first, self.last, self.sets = (
            degree, epoch, delta, first, last, sets)


def fail(source, line, reason):
    where = f"{source}:{line}" if line else f"{source}"
    raise SystemExit(f"geographiclib_model.py: {where}: {reason}")


def number(source, line, text):
    try:
        return Fraction(text)
    except (ValueError, ZeroDivisionError):
        fail(source, line, f"not a number: {text!r}")


def meaningful_lines(source, text):
    """(line number, fields) of the lines that are neither blank nor comments."""
    for index, line in enumerate(text.splitlines(), start=1):
        fields = line.split()
        if fields and not fields[0].startswith("#"):
            yield index, fields


def complete(source, degree, g, h):
    for n in range(1, degree + 1):
        for m in range(n + 1):
            if (n, m) not in g or (m > 0 and (n, m) not in h):
                fail(source, 0, f"no coefficient of degree {n} and order {m}")
            h.setdefault((n, 0), Fraction(0))


def read_shc(source, text):
    lines = meaningful_lines(source, text)
    number_of, header = next(lines, (0, None))
    if header is None or len(header) < 3:
        fail(source, number_of, "no header line (N_min N_max N_times ...)")
    degree, count = int(header[1]), int(header[2])
    number_of, fields = next(lines, (0, None))
    if fields is None or len(fields) != count:
        fail(source, number_of, f"the line of epochs has not {count} epochs")
    epochs = [number(source, number_of, f) for f in fields]
    steps = {b - a for a, b in zip(epochs, epochs[1:])}
    if len(steps) > 1 or (steps and min(steps) <= 0):
        fail(source, number_of, "the epochs are not an equal step apart")
    delta = steps.pop() if steps else Fraction(COF_YEARS)
    g = [dict() for _ in epochs]
    h = [dict() for _ in epochs]
    for number_of, fields in lines:
        if len(fields) != 2 + count:
            fail(source, number_of, f"not n, m and {count} coefficients")
        n, m = int(fields[0]), int(fields[1])
        if not (1 <= n <= degree and abs(m) <= n):
            fail(source, number_of, f"degree {n} and order {m} are outside the model")
        for k, f in enumerate(fields[2:]):
            (g if m >= 0 else h)[k][n, abs(m)] = number(source, number_of, f)
    for k in range(count):
        complete(source, degree, g[k], h[k])
    sets = [(g[k], h[k]) for k in range(count - 1)] if count > 1 else [(g[0], h[0])]
    if count > 1:
        sets.append(({key: (g[-1][key] - g[-2][key]) / delta for key in g[-1]},
                     {key: (h[-1][key] - h[-2][key]) / delta for key in h[-1]}))
    else:
        sets.append(({key: Fraction(0) for key in g[0]}, {key: Fraction(0) for key in h[0]}))
    return Model(degree, epochs[0], delta, epochs[0], epochs[-1], sets)


def read_cof(source, text):
    lines = meaningful_lines(source, text)
    number_of, header = next(lines, (0, None))
    if header is None:
        fail(source, 0, "no header line (epoch, name, date)")
    epoch = number(source, number_of, header[0])
    value, rate = (dict(), dict()), (dict(), dict())
    degree = 0
    for number_of, fields in lines:
        if fields[0].startswith("9999"):
            break
        if len(fields) != 6:
            fail(source, number_of, "not n, m, g, h and their rates")
        n, m = int(fields[0]), int(fields[1])
        if not (1 <= n and 0 <= m <= n):
            fail(source, number_of, f"degree {n} and order {m} are no coefficient")
        g, hv, gr, hr = (number(source, number_of, f) for f in fields[2:])
        value[0][n, m], value[1][n, m], rate[0][n, m], rate[1][n, m] = g, hv, gr, hr
        degree = max(degree, n)
    complete(source, degree, *value)
    complete(source, degree, *rate)
    return Model(degree, epoch, Fraction(COF_YEARS), epoch, epoch + COF_YEARS, [value, rate])


def coefficient_set(degree, g, h):
    cos_terms = [float(g[n, m]) if n > 0 else 0.0 for m in range(degree + 1) for n in range(m, degree + 1)]
    sin_terms = [float(h[n, m]) for m in range(1, degree + 1) for n in range(m, degree + 1)]
    return (struct.pack("<ii", degree, degree) + struct.pack(f"<{len(cos_terms)}d", *cos_terms) +
            struct.pack(f"<{len(sin_terms)}d", *sin_terms))


def decimal(value):
    """The shortest text of the double nearest a Fraction."""
    return repr(float(value))


def metadata(name, identifier, source_name, model):
    return f"""WMMF-1
# {source_name} in GeographicLib's MagneticModel format, for magstation's
# comparison with GeographicLib. Written by tests/dated/geographiclib_model.py.
Name            {name}
Description     {source_name}, degree {model.degree}, for magstation's comparison
URL             none
Publisher       magstation
DataVersion     1
Radius          {RADIUS_M}
NumModels       {len(model.sets) - 1}
Epoch           {decimal(model.epoch)}
DeltaEpoch      {decimal(model.delta)}
MinTime         {decimal(model.first)}
MaxTime         {decimal(model.last)}
MinHeight       {MIN_HEIGHT_M}
MaxHeight       {MAX_HEIGHT_M}
Normalization   schmidt

# The coefficients are in the file whose name is this one's with ".cof"
# appended.
ID              {identifier}
"""


def main(argv):
    if len(argv) not in (3, 4):
        raise SystemExit("usage: geographiclib_model.py SOURCE FOLDER [NAME]")
    source, folder = Path(argv[1]), Path(argv[2])
    name = argv[3] if len(argv) == 4 else source.stem.lower()
    try:
        text = source.read_text(encoding="ascii")
    except (OSError, UnicodeDecodeError) as error:
        fail(source, 0, f"cannot be read: {error}")
    suffix = source.suffix.lower()
    if suffix == ".shc":
        model = read_shc(source, text)
    elif suffix == ".cof":
        model = read_cof(source, text)
    else:
        fail(source, 0, "neither a .shc nor a .COF file")
    identifier = (name.upper() + "-" * 8)[:8]  # exactly 8 characters
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{name}.wmm").write_text(metadata(name, identifier, source.name, model), encoding="ascii")
    (folder / f"{name}.wmm.cof").write_bytes(
        identifier.encode("ascii") + b"".join(coefficient_set(model.degree, g, h) for g, h in model.sets))


if __name__ == "__main__":
    main(sys.argv)
