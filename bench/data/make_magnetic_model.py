#!/usr/bin/env python3
"""Writes magstation_bench11.wmm and magstation_bench11.wmm.cof, a degree-11
main-field model in GeographicLib's MagneticModel data format, for
magnetic_model_bench.cpp. Debian ships GeographicLib without any magnetic
model, so the benchmark brings its own.

The files are small (the coefficient file is 2328 bytes) and are committed
next to this script, so building the benchmark needs no Python; running the
script again writes the same bytes:

    python3 bench/data/make_magnetic_model.py bench/data

The model: Schmidt semi-normalised Gauss coefficients g(n,m), h(n,m) in nT
on the reference sphere of radius 6371200 m, degree and order 11, with zero
secular variation. The dipole terms are round figures of the size of the
Earth's (g10 -29000, g11 -1500, h11 4700); every other coefficient is
invented: a deterministic pseudo-random value (splitmix64) in -1 ... 1
times a per-degree amplitude that falls off as a real main field's does,
rounded to 0.1 nT. The coefficients are not magstation's own model: the
benchmark compares costs, not values.

The format, as GeographicLib's MagneticModel reads it:
  - NAME.wmm, text: the line "WMMF-1", then "Key value" lines (Name,
    Description, Radius, NumModels, Epoch, DeltaEpoch, MinTime, MaxTime,
    MinHeight, MaxHeight, Normalization, ID, ...);
  - NAME.wmm.cof, binary, little-endian: the 8-character ID, then for each
    of the NumModels + 1 coefficient sets (the field at Epoch, then its
    rate of change per year) N and M as 4-byte ints followed by the C
    (cosine, g) and S (sine, h) coefficients as 8-byte doubles in column
    major order: C(n,m) for m = 0 ... M, n = m ... N, then S likewise for
    m = 1 ... M.
"""

import struct
import sys
from pathlib import Path

NAME = "magstation_bench11"
ID = "MSBENCH1"  # exactly 8 characters
DEGREE = 11
EPOCH = 2020

# The rough size of a coefficient of each degree in a real main field, nT.
AMPLITUDE = {2: 2400, 3: 900, 4: 400, 5: 150, 6: 60, 7: 40, 8: 15, 9: 8, 10: 4, 11: 2}
DIPOLE = {(1, 0): (-29000.0, 0.0), (1, 1): (-1500.0, 4700.0)}

MASK = (1 << 64) - 1


def splitmix64(seed):
    state = seed
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def coefficients():
    """g[(n, m)] and h[(n, m)] for 1 <= n <= DEGREE, 0 <= m <= n, nT."""
    draw = splitmix64(20240611)
    g, h = {}, {}
    for n in range(1, DEGREE + 1):
        for m in range(n + 1):
            if (n, m) in DIPOLE:
                g[n, m], h[n, m] = DIPOLE[n, m]
                continue
            # Integers in -10 A ... 10 A, tenths of nT: exact, platform-free.
            span = 20 * AMPLITUDE[n] + 1
            g[n, m] = (next(draw) % span - 10 * AMPLITUDE[n]) / 10
            hv = (next(draw) % span - 10 * AMPLITUDE[n]) / 10
            h[n, m] = hv if m > 0 else 0.0
    return g, h


def coefficient_set(g, h):
    out = struct.pack("<ii", DEGREE, DEGREE)
    cos_terms = [g.get((n, m), 0.0) for m in range(DEGREE + 1) for n in range(m, DEGREE + 1)]
    sin_terms = [h.get((n, m), 0.0) for m in range(1, DEGREE + 1) for n in range(m, DEGREE + 1)]
    return out + struct.pack(f"<{len(cos_terms)}d", *cos_terms) + struct.pack(f"<{len(sin_terms)}d", *sin_terms)


METADATA = f"""WMMF-1
# An invented degree-11 main-field model for magstation's benchmark against
# GeographicLib's MagneticModel: plausible magnitudes, no real data, no
# secular variation. Written by bench/data/make_magnetic_model.py.
Name            {NAME}
Description     Invented degree-11 main field for magstation's benchmark
URL             none
Publisher       magstation
DataVersion     1
Radius          6371200
NumModels       1
Epoch           {EPOCH}
DeltaEpoch      5
MinTime         {EPOCH}
MaxTime         {EPOCH + 5}
MinHeight       -1000000
MaxHeight       850000
Normalization   schmidt

# The coefficients are in the file whose name is this one's with ".cof"
# appended.
ID              {ID}
"""


def main():
    directory = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    g, h = coefficients()
    zero = ({key: 0.0 for key in g}, {key: 0.0 for key in h})
    (directory / f"{NAME}.wmm").write_text(METADATA, encoding="ascii")
    (directory / f"{NAME}.wmm.cof").write_bytes(ID.encode("ascii") + coefficient_set(g, h) + coefficient_set(*zero))


if __name__ == "__main__":
    main()
