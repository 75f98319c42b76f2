// The whole program driven from a file of stations: the cost per station of
// the complete dialogue, console I/O included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes one input file per benchmark, then for each iteration forks a child that runs the program
// with stdin and stdout redirected to files. The parent waits and hands the measured wall time to
// the benchmark as manual time.
const char* const PROGRAM = MAGSTATION_BINARY_DIR "/dialogue/magstation";
constexpr int STATIONS = 10000;

// Stations over the globe, with "y" between them and "n" after the last.
std::string station_file() {
    std::string path = "/tmp/magstation-bench-stations.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (int i = 0; i < STATIONS; ++i) {
        // Both multipliers are coprime to 10000, so each latitude and longitude step occurs once,
        // in scattered order; i = 1 gives 52.250,170.244. The largest product, 9999 * 104729,
        // still fits a 32-bit int.
        std::fprintf(f, "%.3f,%.3f\n%s\n", -89.5 + 179.0 * ((i * 7919) % STATIONS) / STATIONS,
                     360.0 * ((i * 104729) % STATIONS) / STATIONS, i + 1 < STATIONS ? "y" : "n");
    }
    std::fclose(f);
    return path;
}

double run_once(const std::string& input, const char* output) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDONLY);
        int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        execl(PROGRAM, PROGRAM, static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the child from flushing stdio buffers copied
        // from the parent, and 127 makes the parent abort.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    // The time spans fork, exec, the dialogue and process exit.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, const char* output) {
    const std::string input = station_file();
    for (auto _ : state) state.SetIterationTime(run_once(input, output));
    state.SetItemsProcessed(state.iterations() * STATIONS);
    state.counters["stations_per_s"] =
        benchmark::Counter(static_cast<double>(STATIONS), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_dialogue_to_file(benchmark::State& state) { run(state, "/tmp/magstation-bench-out.txt"); }
void BM_dialogue_to_null(benchmark::State& state) { run(state, "/dev/null"); }

BENCHMARK(BM_dialogue_to_file)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dialogue_to_null)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
