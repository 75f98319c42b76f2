// Cost of the station tool: the arithmetic of one station alone, the line
// processing of a block in memory, the number texts, and whole runs over a
// file of 1,000,000 stations written to /dev/null, on one thread and with
// the default number of jobs.
#include "numeric/arithmetic.hpp"
#include "tools/table/table.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace magstation;

constexpr std::size_t STATION_COUNT = 1000000;

// Stations spread over the globe as texts with four decimals, one per line.
std::string station_lines(std::size_t count) {
    std::mt19937 generator(20240611);
    std::string text;
    text.reserve(count * 20);
    char line[64];
    for (std::size_t i = 0; i < count; ++i) {
        const long lat = static_cast<long>(generator() % 1800001) - 900000;  // ten-thousandths of a degree
        const long lon = static_cast<long>(generator() % 3600000);
        const int n = std::snprintf(line, sizeof line, "%s%ld.%04ld %ld.%04ld\n", lat < 0 ? "-" : "",
                                    std::labs(lat) / 10000, std::labs(lat) % 10000, lon / 10000, lon % 10000);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

struct Station {
    Real lat, lon;
};

// The same stations as Reals, read from their texts as the tool reads them.
std::vector<Station> stations(std::size_t count) {
    const std::string text = station_lines(count);
    std::vector<Station> list;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at), end = text.find('\n', blank);
        Station s;
        if (read_real(std::string_view(text).substr(at, blank - at), s.lat) != ReadError::None ||
            read_real(std::string_view(text).substr(blank + 1, end - blank - 1), s.lon) != ReadError::None)
            std::abort();
        list.push_back(s);
        at = end + 1;
    }
    return list;
}

void BM_station_arithmetic(benchmark::State& state) {
    const auto list = stations(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const Station& s = list[i++ & 4095];
        const StationResult r = compute_station(s.lat, s.lon);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_station_arithmetic);

void BM_format_thousandths(benchmark::State& state) {
    char text[NUMBER_TEXT_MAX];
    const Real values[] = {to_real(48.224L), to_real(312.083L), to_real(-21.613L), to_real(0.748L)};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_thousandths(values[i++ & 3], text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_format_thousandths);

void BM_format_nine_digits(benchmark::State& state) {
    char text[NUMBER_TEXT_MAX];
    const Real values[] = {to_real(0.184411153L), to_real(48.2240562L), to_real(312.083221L), to_real(-14.25L)};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_nine_digits(values[i++ & 3], text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_format_nine_digits);

// Lines in memory to rows in memory, one thread: reading and printing the
// numbers and catching faults, on top of the arithmetic.
void BM_process_block(benchmark::State& state) {
    const std::string block = station_lines(4096);
    table::LineProcessor processor(table::Options{});
    table::TextBuffer rows(std::size_t{1} << 20), messages;
    for (auto _ : state) {
        rows.clear();
        benchmark::DoNotOptimize(processor.process(block, 1, rows, messages));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_process_block)->Unit(benchmark::kMillisecond);

// The whole tool, file to /dev/null; items are stations.
void whole_run(benchmark::State& state, const table::Options& options) {
    // The file is made once and unlinked at once; each run reads it from the start.
    static const int input = [] {
        char name[] = "/tmp/magstation-table-bench-XXXXXX";
        const int fd = mkstemp(name);
        const std::string text = station_lines(STATION_COUNT);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        unlink(name);
        return fd;
    }();
    const int sink = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        lseek(input, 0, SEEK_SET);
        const table::Status status = table::run(input, sink, STDERR_FILENO, options);
        if (status != table::Status::Ok) state.SkipWithError("the run failed");
    }
    close(sink);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * STATION_COUNT));
    state.counters["jobs"] = options.jobs > 0 ? options.jobs : table::default_jobs();
}

void BM_whole_tool(benchmark::State& state) { whole_run(state, table::Options{}); }
BENCHMARK(BM_whole_tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_whole_tool_one_job(benchmark::State& state) {
    table::Options options;
    options.jobs = 1;
    whole_run(state, options);
}
BENCHMARK(BM_whole_tool_one_job)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_whole_tool_all_columns(benchmark::State& state) {
    table::Options options;
    options.all = true;
    whole_run(state, options);
}
BENCHMARK(BM_whole_tool_all_columns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
