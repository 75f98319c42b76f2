// Cost of the number text layer: reading value texts and writing each of the
// station tool's number forms, on values like those the tool reads and
// prints, and on Reals spread over the whole range.
#include "magstation/text.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace magstation;

constexpr std::size_t SET = 64;  // a power of two, so that cycling is a mask

// Station coordinates as the tool reads them: degrees with four decimals.
std::vector<std::string> coordinate_texts() {
    std::mt19937 generator(20240611);
    std::vector<std::string> texts;
    char text[32];
    for (std::size_t i = 0; i < SET; ++i) {
        const long lat = static_cast<long>(generator() % 1800001) - 900000;  // ten-thousandths of a degree
        const long lon = static_cast<long>(generator() % 3600000);
        const long value = i % 2 == 0 ? lat : lon;
        std::snprintf(text, sizeof text, "%s%ld.%04ld", value < 0 ? "-" : "", std::labs(value) / 10000,
                      std::labs(value) % 10000);
        texts.emplace_back(text);
    }
    return texts;
}

// The Reals of those texts, read as the tool reads them.
std::vector<Real> coordinates() {
    std::vector<Real> values;
    for (const std::string& text : coordinate_texts()) {
        Real value;
        if (read_real(text, value) != ReadError::None) std::abort();
        values.push_back(value);
    }
    return values;
}

// Results as the tool prints them: magnitudes from below one to a few hundred.
std::vector<Real> results() {
    const float seeds[] = {48.224f, 312.083f, -21.613f, 0.748f, 0.184411153f, 66.446f, -14.25f, 359.9996f};
    std::vector<Real> values;
    std::mt19937 generator(7);
    for (std::size_t i = 0; i < SET; ++i) {
        const std::uint32_t bits =
            std::bit_cast<std::uint32_t>(seeds[i % 8]) + static_cast<std::uint32_t>(generator() % 4096);
        values.push_back(Real(std::bit_cast<float>(bits)));
    }
    return values;
}

// Finite Reals of every magnitude: random bit patterns.
std::vector<Real> wide() {
    std::vector<Real> values;
    std::mt19937 generator(12345);
    while (values.size() < SET) {
        const std::uint32_t bits = static_cast<std::uint32_t>(generator());
        if (((bits >> 23) & 0xffu) != 0xffu) values.push_back(Real(std::bit_cast<float>(bits)));
    }
    return values;
}

// Texts of every magnitude and up to 18 digits, as another program might write them.
std::vector<std::string> wide_texts() {
    std::vector<std::string> texts;
    char text[64];
    for (const Real value : wide()) {
        std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value.stored()));
        texts.emplace_back(text);
    }
    return texts;
}

void read_texts(benchmark::State& state, const std::vector<std::string>& texts) {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    std::size_t i = 0;
    Real value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_real(views[i++ & (SET - 1)], value));
        benchmark::DoNotOptimize(value);
    }
}

void BM_read_real(benchmark::State& state) { read_texts(state, coordinate_texts()); }
BENCHMARK(BM_read_real);

void BM_read_real_wide(benchmark::State& state) { read_texts(state, wide_texts()); }
BENCHMARK(BM_read_real_wide);

template <char* (*format)(Real, char*)>
void write_values(benchmark::State& state, const std::vector<Real>& values) {
    char text[NUMBER_TEXT_MAX];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format(values[i++ & (SET - 1)], text));
        benchmark::ClobberMemory();
    }
}

void BM_format_thousandths(benchmark::State& state) { write_values<format_thousandths>(state, results()); }
BENCHMARK(BM_format_thousandths);
void BM_format_thousandths_wide(benchmark::State& state) { write_values<format_thousandths>(state, wide()); }
BENCHMARK(BM_format_thousandths_wide);

void BM_format_nine_digits(benchmark::State& state) { write_values<format_nine_digits>(state, results()); }
BENCHMARK(BM_format_nine_digits);
void BM_format_nine_digits_wide(benchmark::State& state) { write_values<format_nine_digits>(state, wide()); }
BENCHMARK(BM_format_nine_digits_wide);

void BM_format_shortest(benchmark::State& state) { write_values<format_shortest>(state, coordinates()); }
BENCHMARK(BM_format_shortest);
void BM_format_shortest_wide(benchmark::State& state) { write_values<format_shortest>(state, wide()); }
BENCHMARK(BM_format_shortest_wide);

// A dialogue field of eight places with three decimals.
void BM_fixed_point_text(benchmark::State& state) {
    const std::vector<Real> values = results();
    char text[FIXED_TEXT_MAX];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixed_point_text(values[i++ & (SET - 1)], 3, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_fixed_point_text);

}  // namespace

BENCHMARK_MAIN();
