// The dated models (models.hpp) beside GeographicLib's MagneticModel on the
// same models, in one run: the cost per point of IGRF-14 (degree 13) and
// WMM2025 (degree 12), over the same 65536 points for each (latitude uniform
// in -90 ... 90, longitude in -180 ... 180, height in 0 ... 1000 km, date
// across the model's range: 1900 ... 2030, 2025 ... 2030; drawn from a fixed
// seed).
//
// For each model, in the order they are registered:
//   GeographicLib/MagneticModel/<model>   the field at the point (operator())
//                                          and MagneticModel::FieldComponents
//                                          (H, F, D, I): double arithmetic, on
//                                          the model written into its format
//                                          by tests/dated/geographiclib_model.py
//                                          at build time;
//   magstation/compute/<model>             FieldModel::compute, one point at a
//                                          time;
//   magstation/compute_batch/<model>/...   the batch call on the calling
//                                          thread alone (threads=1), then over
//                                          the pool (threads=0, one per
//                                          processor).
// Each iteration does all the points; "time_per_point" is the wall-clock
// time of one iteration over the number of points (shown with its unit,
// "2.5us"; in seconds in the JSON output), and items_per_second its
// inverse. magstation's benchmarks count the points that went past the fast
// evaluation to the higher-precision one (FieldModel::higher_stage_count()
// over the timed loop) as higher_stage_percent, of all the points computed.
//
// Every benchmark keeps all its results in memory and checks them after the
// timed loop: magstation's against the single-point call's, bit for bit;
// GeographicLib's total intensity against magstation's float, within the
// float's half ulp plus 1e-6 nT (tests/dated/geographiclib_test.cpp checks
// every value). A run that fails its check is reported as an error.
#include "magstation/models.hpp"
#include "magstation/station.hpp"

#include <benchmark/benchmark.h>
#if MAGSTATION_HAVE_GEOGRAPHICLIB
#include <GeographicLib/MagneticModel.hpp>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace magstation;

constexpr std::size_t POINTS = 65536;
const char* const MODELS[] = {"igrf14", "wmm2025"};

struct Points {
    std::vector<double> latitude, longitude, height_km, year;
};

const FieldModel* field_model_of(const std::string& name) {
    static std::map<std::string, std::optional<FieldModel>> models;
    auto found = models.find(name);
    if (found == models.end()) found = models.emplace(name, field_model(name).model).first;
    return found->second ? &*found->second : nullptr;
}

// A model's points, drawn once.
const Points& points(const std::string& name) {
    static std::map<std::string, Points> lists;
    auto found = lists.find(name);
    if (found != lists.end()) return found->second;
    Points& p = lists[name];
    const FieldModel* model = field_model_of(name);
    const double first = model ? model->first_year() : 2025.0, last = model ? model->last_year() : 2030.0;
    std::mt19937_64 draw(0x6d6f64656c73ULL);
    auto uniform = [&draw](double low, double high) {
        return low + (high - low) * (static_cast<double>(draw() >> 11) * 0x1p-53);
    };
    for (std::size_t i = 0; i < POINTS; ++i) {
        p.latitude.push_back(uniform(-90.0, 90.0));
        p.longitude.push_back(uniform(-180.0, 180.0));
        p.height_km.push_back(uniform(0.0, 1000.0));
        p.year.push_back(uniform(first, last));
    }
    return p;
}

using Results = std::vector<Result<FieldValues>>;

// The single-point call's results, computed once, untimed.
const Results& single_results(const std::string& name) {
    static std::map<std::string, Results> lists;
    auto found = lists.find(name);
    if (found != lists.end()) return found->second;
    Results& r = lists.emplace(name, Results(POINTS, Result<FieldValues>(Fault{}))).first->second;
    const FieldModel& model = *field_model_of(name);
    const Points& p = points(name);
    for (std::size_t i = 0; i < POINTS; ++i)
        r[i] = model.compute(p.latitude[i], p.longitude[i], p.height_km[i], p.year[i]);
    return r;
}

bool same(const Result<FieldValues>& a, const Result<FieldValues>& b) {
    if (a.ok() != b.ok()) return false;
    if (!a.ok()) return a.fault() == b.fault();
    return std::memcmp(&a.value(), &b.value(), sizeof(FieldValues)) == 0;
}

// After the timed loop: the results against the single-point call's, and
// none refused.
void check(benchmark::State& state, const std::string& name, const Results& results) {
    const Results& single = single_results(name);
    std::size_t differ = 0, refused = 0;
    for (std::size_t i = 0; i < POINTS; ++i) {
        differ += !same(results[i], single[i]);
        refused += !results[i].ok();
    }
    if (differ != 0) {
        state.SkipWithError((std::to_string(differ) + " points differ from the single-point call's").c_str());
    } else if (refused != 0) {
        state.SkipWithError((std::to_string(refused) + " points refused").c_str());
    }
}

// The figures: points per second, and its inverse, the time per point; and
// the share of the points that went to the higher stage, when counted.
void report(benchmark::State& state, std::size_t higher_stage = std::numeric_limits<std::size_t>::max()) {
    const auto computed = state.iterations() * static_cast<std::int64_t>(POINTS);
    state.SetItemsProcessed(computed);
    state.counters["time_per_point"] = benchmark::Counter(
        static_cast<double>(POINTS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (higher_stage != std::numeric_limits<std::size_t>::max() && computed > 0) {
        state.counters["higher_stage_percent"] =
            100.0 * static_cast<double>(higher_stage) / static_cast<double>(computed);
    }
}

// The model of a benchmark, or nullptr with the benchmark stopped.
const FieldModel* model_or_skip(benchmark::State& state, const std::string& name) {
    const FieldModel* model = field_model_of(name);
    if (!model) state.SkipWithError(("the model " + name + " does not open").c_str());
    return model;
}

void magstation_compute(benchmark::State& state, const std::string& name) {
    const FieldModel* model = model_or_skip(state, name);
    if (!model) return;
    const Points& p = points(name);
    single_results(name);
    Results results(POINTS, Result<FieldValues>(Fault{}));
    const std::size_t before = FieldModel::higher_stage_count();
    for (auto _ : state) {
        for (std::size_t i = 0; i < POINTS; ++i)
            results[i] = model->compute(p.latitude[i], p.longitude[i], p.height_km[i], p.year[i]);
        benchmark::ClobberMemory();
    }
    const std::size_t higher = FieldModel::higher_stage_count() - before;
    check(state, name, results);
    report(state, higher);
}

void magstation_compute_batch(benchmark::State& state, const std::string& name, unsigned threads) {
    const FieldModel* model = model_or_skip(state, name);
    if (!model) return;
    const Points& p = points(name);
    single_results(name);
    Results results(POINTS, Result<FieldValues>(Fault{}));
    // One call before the timed ones: the pool's threads start at the first
    // call that wants them, and that call is not what is measured here.
    model->compute(p.latitude, p.longitude, p.height_km, p.year, results, threads);
    const std::size_t before = FieldModel::higher_stage_count();
    for (auto _ : state) {
        benchmark::DoNotOptimize(model->compute(p.latitude, p.longitude, p.height_km, p.year, results, threads));
        benchmark::ClobberMemory();
    }
    const std::size_t higher = FieldModel::higher_stage_count() - before;
    check(state, name, results);
    report(state, higher);
}

#if MAGSTATION_HAVE_GEOGRAPHICLIB
// The folder of the models in GeographicLib's format, "" where the build
// had no python3 to write them.
const char* const MODEL_DIR = MAGSTATION_GEOGRAPHICLIB_MODEL_DIR;

// What GeographicLib gives for one point.
struct Field {
    double bx, by, bz;  // east, north, up, nT
    double h, f, d, i;  // horizontal, total, declination and inclination (degrees)
};

void geographiclib_magnetic_model(benchmark::State& state, const std::string& name) {
    if (std::string(MODEL_DIR).empty()) {
        state.SkipWithError("no python3 at configure time to write the models in GeographicLib's format");
        return;
    }
    std::unique_ptr<const GeographicLib::MagneticModel> model;
    try {
        model = std::make_unique<const GeographicLib::MagneticModel>(name, MODEL_DIR);
    } catch (const std::exception& e) {
        state.SkipWithError((std::string("the model does not load: ") + e.what()).c_str());
        return;
    }
    const FieldModel* ours = model_or_skip(state, name);
    if (!ours) return;
    if (model->Degree() != ours->degree()) {
        state.SkipWithError("GeographicLib's model is not of the library's degree");
        return;
    }
    const Points& p = points(name);
    const Results& single = single_results(name);
    std::vector<Field> results(POINTS);
    for (auto _ : state) {
        for (std::size_t i = 0; i < POINTS; ++i) {
            Field& r = results[i];
            (*model)(p.year[i], p.latitude[i], p.longitude[i], p.height_km[i] * 1000.0, r.bx, r.by, r.bz);
            GeographicLib::MagneticModel::FieldComponents(r.bx, r.by, r.bz, r.h, r.f, r.d, r.i);
        }
        benchmark::ClobberMemory();
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < POINTS; ++i) {
        const float f = single[i].value().f_total.stored();
        const double half_ulp = 0.5 * (static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) -
                                       static_cast<double>(f));
        differ += !single[i].ok() || !(std::fabs(results[i].f - static_cast<double>(f)) <= half_ulp + 1e-6);
    }
    if (differ != 0) {
        state.SkipWithError(
            (std::to_string(differ) + " points whose total intensity differs from magstation's").c_str());
    }
    report(state);
}
#endif

void register_all() {
    auto setup = [](benchmark::internal::Benchmark* b) { b->UseRealTime()->Unit(benchmark::kMillisecond); };
    for (const char* model : MODELS) {
        const std::string name = model;
#if MAGSTATION_HAVE_GEOGRAPHICLIB
        setup(benchmark::RegisterBenchmark(("GeographicLib/MagneticModel/" + name).c_str(),
                                           geographiclib_magnetic_model, name));
#endif
        setup(benchmark::RegisterBenchmark(("magstation/compute/" + name).c_str(), magstation_compute, name));
        setup(benchmark::RegisterBenchmark(("magstation/compute_batch/" + name + "/threads=1").c_str(),
                                           magstation_compute_batch, name, 1u));
        setup(benchmark::RegisterBenchmark(
            ("magstation/compute_batch/" + name + "/threads=0(" + std::to_string(default_threads()) + ")").c_str(),
            magstation_compute_batch, name, 0u));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
