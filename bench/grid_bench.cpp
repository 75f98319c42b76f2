// Cost of the grid tool: whole runs of the built magstation-grid, timed from
// start to end, with the peak memory of the process (its maximum resident
// set). The global 0.1 degree grid (1801 x 3600 points, the five default
// variables) on the default threads and on 8, 4 and 1; the same run at 1,
// 0.1 and 0.05 degree, whose memory stays the same while the points grow
// 18-fold; and the xyz text of one variable. Files go to a scratch
// directory, removed after.
// Skipped when the tool was not built (MAGSTATION_GRID=OFF, or no netCDF).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string TOOL = MAGSTATION_BINARY_DIR "/tools/magstation-grid";

struct Run {
    bool ok = false;
    double peak_megabytes = 0;
};

// Runs the tool to its end, its standard output to /dev/null.
Run run_tool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TOOL.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, TOOL.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    if (started != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return run;
}

class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/magstation-grid-bench-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~Scratch() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// arguments: the step in thousandths of a degree, the jobs (0: the tool's
// default), 1 for xyz.
void BM_grid(benchmark::State& state) {
    if (::access(TOOL.c_str(), X_OK) != 0) {
        state.SkipWithError("magstation-grid was not built");
        return;
    }
    const auto step = static_cast<std::int64_t>(state.range(0));
    const std::string jobs = std::to_string(state.range(1));
    const bool xyz = state.range(2) != 0;
    const std::string step_text = std::to_string(step / 1000) + "." + std::to_string(1000 + step % 1000).substr(1);
    const std::string last_lon =
        std::to_string((360000 - step) / 1000) + "." + std::to_string(1000 + (360000 - step) % 1000).substr(1);
    const Scratch scratch;
    std::vector<std::string> arguments = {"--lat", "-90:90:" + step_text, "--lon", "0:" + last_lon + ":" + step_text};
    if (state.range(1) != 0) arguments.insert(arguments.end(), {"--jobs", jobs});
    if (xyz) {
        arguments.insert(arguments.end(), {"--vars", "modip", "--format", "xyz"});
    } else {
        arguments.insert(arguments.end(), {"--output", scratch.path() + "/grid.nc"});
    }
    const double points = (180000.0 / static_cast<double>(step) + 1) * (360000.0 / static_cast<double>(step));
    double peak = 0;
    for (auto _ : state) {
        const Run run = run_tool(arguments);
        if (!run.ok) {
            state.SkipWithError("magstation-grid failed");
            return;
        }
        peak = run.peak_megabytes;
    }
    state.counters["points"] = points;
    state.counters["peak_MB"] = peak;
    state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
}
// The 0.1 degree global grid on the default threads (one per processor this
// process may run on), 8, 4 and 1.
BENCHMARK(BM_grid)
    ->Args({100, 0, 0})
    ->Args({100, 8, 0})
    ->Args({100, 4, 0})
    ->Args({100, 1, 0})
    ->ArgNames({"step_mdeg", "jobs", "xyz"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// Memory against the grid's size: 1, 0.1 (above) and 0.05 degree.
BENCHMARK(BM_grid)
    ->Args({1000, 8, 0})
    ->Args({50, 8, 0})
    ->ArgNames({"step_mdeg", "jobs", "xyz"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// xyz text of modip at 0.1 degree.
BENCHMARK(BM_grid)
    ->Args({100, 8, 1})
    ->ArgNames({"step_mdeg", "jobs", "xyz"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
