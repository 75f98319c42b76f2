// Cost of the software extended format beside the x87's own long double:
// each operation on independent operands (throughput), and dependent chains
// like the model's: Horner evaluation of a polynomial, and a station-sized
// mix of 1,500 operations (rotations, normalisations with a square root and
// divisions, stores to a Real). The counter per_op is the time of one
// operation; per_station, where shown, the time of 1,500 of them.
#include "numeric/extended.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace {

using magstation::Extended;

// The same code for either working format.
inline long double root(long double x) { return __builtin_sqrtl(x); }
inline Extended root(Extended x) { return correctly_rounded_sqrt(x); }
inline float store(long double x) { return static_cast<float>(x); }
inline float store(Extended x) { return to_float(x); }
template <class W>
W constant(long double x) {
    return W(x);
}

constexpr std::size_t N = 1024;

// Normal operands in [1/2, 2), of both signs for the sums.
template <class W>
std::vector<W> operands(unsigned seed, bool positive) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(0.5, 2.0);
    std::vector<W> v;
    for (std::size_t i = 0; i < N; ++i) {
        // Full 64-bit significands: the double's 53 bits and random low bits.
        const long double x =
            static_cast<long double>(d(rng)) * (1.0L + static_cast<long double>(rng() >> 11) * 0x1p-106L);
        v.push_back(constant<W>(positive || (rng() & 1u) ? x : -x));
    }
    return v;
}

// The time of one operation, shown as a duration ("3.1ns").
void per_op(benchmark::State& state, double ops_per_iteration) {
    state.counters["per_op"] = benchmark::Counter(
        ops_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class W, class Op>
void independent(benchmark::State& state, Op op, bool positive) {
    const std::vector<W> a = operands<W>(1, positive), b = operands<W>(2, positive);
    std::vector<W> r(N);
    for (auto _ : state) {
        for (std::size_t i = 0; i < N; ++i) r[i] = op(a[i], b[i]);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    per_op(state, N);
}

template <class W>
void BM_add(benchmark::State& state) {
    independent<W>(
        state, [](W x, W y) { return x + y; }, false);
}
template <class W>
void BM_multiply(benchmark::State& state) {
    independent<W>(
        state, [](W x, W y) { return x * y; }, false);
}
template <class W>
void BM_divide(benchmark::State& state) {
    independent<W>(
        state, [](W x, W y) { return x / y; }, false);
}
template <class W>
void BM_sqrt(benchmark::State& state) {
    independent<W>(
        state, [](W x, W) { return root(x); }, true);
}
template <class W>
void BM_to_float(benchmark::State& state) {
    const std::vector<W> a = operands<W>(3, false);
    std::vector<float> r(N);
    for (auto _ : state) {
        for (std::size_t i = 0; i < N; ++i) r[i] = store(a[i]);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    per_op(state, N);
}

BENCHMARK(BM_add<Extended>);
BENCHMARK(BM_add<long double>);
BENCHMARK(BM_multiply<Extended>);
BENCHMARK(BM_multiply<long double>);
BENCHMARK(BM_divide<Extended>);
BENCHMARK(BM_divide<long double>);
BENCHMARK(BM_sqrt<Extended>);
BENCHMARK(BM_sqrt<long double>);
BENCHMARK(BM_to_float<Extended>);
BENCHMARK(BM_to_float<long double>);

// Horner evaluation of a polynomial of degree 300 at x in (0, 1): 600
// dependent operations, a multiplication and an addition each step.
template <class W>
void BM_horner(benchmark::State& state) {
    constexpr int DEGREE = 300;
    const std::vector<W> c = operands<W>(4, false);
    const W x = constant<W>(0.73L);
    for (auto _ : state) {
        W p = c[0];
        for (int i = 1; i <= DEGREE; ++i) p = p * x + c[static_cast<std::size_t>(i)];
        benchmark::DoNotOptimize(p);
    }
    per_op(state, 2 * DEGREE);
}
BENCHMARK(BM_horner<Extended>);
BENCHMARK(BM_horner<long double>);

// A station-sized chain of 1,500 dependent operations: 125 steps of a
// rotation with a slight growth and an accumulation (6 multiplications, 2
// additions and a subtraction), each fourth step a
// normalisation (2 multiplications, an addition, a square root, 2
// divisions), each eighth a store of both coordinates to Reals and back (4
// conversions), then a Horner tail.
template <class W>
void BM_station_chain(benchmark::State& state) {
    constexpr int STEPS = 125;
    const W c = constant<W>(0.9950041652780257660955619878L);  // cos 0.1
    const W s = constant<W>(0.0998334166468281523068141984L);  // sin 0.1
    const W k = constant<W>(1.0001L);
    constexpr int OPS = STEPS * 9 + STEPS / 4 * 6 + STEPS / 8 * 4 + 1;
    constexpr int TAIL = (1500 - OPS) / 2;  // steps of two operations
    static_assert(OPS + 2 * TAIL == 1500);
    for (auto _ : state) {
        W x = constant<W>(0.6L), y = constant<W>(0.8L), sum = W();
        for (int i = 0; i < STEPS; ++i) {
            const W nx = x * c - y * s;
            const W ny = x * s + y * c;
            x = nx * k;
            y = ny;
            sum = sum * c + x;
            if (i % 4 == 3) {
                const W r = root(x * x + y * y);
                x = x / r;
                y = y / r;
            }
            if (i % 8 == 7) {
                x = W(store(x));
                y = W(store(y));
            }
        }
        sum = sum + x;
        for (int i = 0; i < TAIL; ++i) sum = sum * s + y;
        benchmark::DoNotOptimize(sum);
    }
    per_op(state, OPS + 2 * TAIL);
    state.counters["per_station"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_station_chain<Extended>);
BENCHMARK(BM_station_chain<long double>);

}  // namespace

BENCHMARK_MAIN();
