"""Throughput of the Python module: stations per second for a 1,000,000-element
array with the default threads and with one thread, and the time of a scalar
call. Run with the module on PYTHONPATH:

    PYTHONPATH=build/release/python python3 bench/python_bench.py
"""

import time
import timeit

import numpy as np

import magstation


def best_of(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    rng = np.random.default_rng(20261222)
    n = 1_000_000
    lat = rng.uniform(-90, 90, n).astype(np.float32)
    lon = rng.uniform(0, 360, n).astype(np.float32)
    magstation.station(lat[:1000], lon[:1000])  # warm up
    default = best_of(lambda: magstation.station(lat, lon), 5)
    one = best_of(lambda: magstation.station(lat, lon, threads=1), 2)
    print(f"1,000,000 stations, default threads: {default * 1e3:8.1f} ms  {n / default / 1e6:6.2f} M stations/s")
    print(f"1,000,000 stations, one thread:      {one * 1e3:8.1f} ms  {n / one / 1e6:6.2f} M stations/s")
    calls = 200_000
    scalar = min(timeit.repeat(lambda: magstation.station(40.0, 250.0), number=calls, repeat=5)) / calls
    print(f"scalar call magstation.station(40.0, 250.0): {scalar * 1e6:.2f} us")
    field = min(timeit.repeat("r.modip", globals={"r": magstation.station(40.0, 250.0)}, number=calls, repeat=5))
    print(f"reading one field of a scalar result:         {field / calls * 1e6:.2f} us")


if __name__ == "__main__":
    main()
