// The dated models' public calls: opening a model, and the evaluation of a
// point in stages, each value correctly rounded.
//
// How a point is evaluated (Ziv's strategy):
//   1. the fast evaluation (fast_impl.hpp): doubles with a rigorous bound;
//      every value whose enclosure rounds to one float is decided there;
//   2. any value left undecided is evaluated again with the same
//      definitions in balls of 128-bit floats (evaluate.hpp, ball_big.hpp),
//      then 256, 512, ... bits, until every value is decided. Exact values
//      (an exact 0; +-90 and 180 where a formula meets an exact 0) come out
//      of the balls as exact, or with radii that shrink with the precision,
//      so they decide like any other.
// Both stages use only IEEE double and integer arithmetic, rounded to
// nearest with every exception masked (set here for the length of a call,
// and the caller's state put back), so every build gives the same bits.
#include "magstation/models.hpp"

#include "dated/ball.hpp"
#include "dated/ball_big.hpp"
#include "dated/double_modes.hpp"
#include "dated/evaluate.hpp"
#include "dated/fast_impl.hpp"
#include "dated/position.hpp"
#include "dated/model_data.hpp"
#include "dated/prepared.hpp"
#include "model/pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace magstation {

namespace detail {

namespace {

// 128-bit integers, which every target of the library's compilers has.
__extension__ typedef __int128 Wide;

// a - b of two exact decimals, exactly, when its mantissa fits 53 bits.
bool difference(const Decimal& a, const Decimal& b, Decimal& out) {
    const int e = std::min(a.exponent, b.exponent);
    Wide ma = a.mantissa, mb = b.mantissa;
    for (int i = a.exponent; i > e; --i) {
        ma *= 10;
        if (ma > (static_cast<Wide>(1) << 100) || -ma > (static_cast<Wide>(1) << 100)) return false;
    }
    for (int i = b.exponent; i > e; --i) {
        mb *= 10;
        if (mb > (static_cast<Wide>(1) << 100) || -mb > (static_cast<Wide>(1) << 100)) return false;
    }
    Wide d = ma - mb;
    int exponent = e;
    while (d != 0 && d % 10 == 0) {
        d /= 10;
        ++exponent;
    }
    if (d >= (static_cast<Wide>(1) << 53) || -d >= (static_cast<Wide>(1) << 53)) return false;
    out = {static_cast<std::int64_t>(d), d == 0 ? 0 : exponent};
    return true;
}

// The double nearest a decimal (strtod rounds correctly; the text has no
// decimal point, so the locale does not enter).
double nearest_double(const Decimal& d) {
    char text[48];
    std::snprintf(text, sizeof text, "%lldE%d", static_cast<long long>(d.mantissa), d.exponent);
    return std::strtod(text, nullptr);
}

// A double standing for an exact value, its relative bound folded into
// `error`.
Held held(const dated::dd::Value& value, double& error) {
    double e;
    const double v = dated::dd::leaf(value, e);
    error = std::max(error, e);
    return {v, std::fabs(v)};
}

// The double nearest a decimal, its relative bound folded into `error`: 0
// when the decimal is that double, else u (rounding to nearest).
Held held(const Decimal& d, double& error) {
    const double v = nearest_double(d);
    const bool exact = d.exponent >= 0 ? std::fabs(v) < 0x1p53 && v == std::trunc(v) &&
                                             [&] {
                                                 double w = static_cast<double>(d.mantissa);
                                                 for (int i = 0; i < d.exponent; ++i) w *= 10;
                                                 return w == v;
                                             }()
                                       : false;
    if (!exact) error = std::max(error, 0x1p-53);
    return {v, std::fabs(v)};
}

}  // namespace

bool prepare(ModelData data, PreparedModel& model, std::string& error) {
    model.data = std::move(data);
    const ModelData& d = model.data;
    const std::size_t count = coefficient_count(d.degree);
    model.epoch_doubles.clear();
    for (const Decimal& e : d.epochs) model.epoch_doubles.push_back(nearest_double(e));
    model.deltas.clear();
    if (d.kind == ModelData::Kind::Epochs) {
        for (std::size_t i = 0; i + 1 < d.sets.size(); ++i) {
            Coefficients delta;
            delta.g.resize(count);
            delta.h.resize(count);
            for (std::size_t k = 0; k < count; ++k) {
                if (!difference(d.sets[i + 1].g[k], d.sets[i].g[k], delta.g[k]) ||
                    !difference(d.sets[i + 1].h[k], d.sets[i].h[k], delta.h[k])) {
                    error = d.name + ": a coefficient changes between two epochs by more digits than 15";
                    return false;
                }
            }
            model.deltas.push_back(std::move(delta));
        }
    }

    // The tables' constants in double-double arithmetic (dated/position.hpp),
    // then rounded: each within a relative u and a hair.
    namespace dd = dated::dd;
    FastTables& t = model.fast;
    t = FastTables{};
    t.a.assign(count, Held{});
    t.b.assign(count, Held{});
    t.d.assign(count, Held{});
    auto whole = [](int v) { return dd::exact(static_cast<double>(v)); };
    for (int n = 1; n <= d.degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            const std::size_t k = coefficient_index(n, m);
            const dd::Value root = m == n ? dd::exact(0.0) : dd::sqrt(whole(n * n - m * m));
            if (m < n) {
                t.a[k] = held(whole(2 * n - 1) / root, t.constants_error);
                const int below = (n - 1) * (n - 1) - m * m;
                t.b[k] = below == 0 ? Held{} : held(dd::sqrt(whole(below)) / root, t.constants_error);
            }
            if (m == 0) {
                const dd::Value half = dd::sqrt(whole(n * (n + 1)) / whole(2));
                const Held d_k = held(half, t.constants_error);
                t.d[k] = {-d_k.value, d_k.magnitude};
            } else {
                t.d[k] = m == n ? Held{} : held(root, t.constants_error);
            }
        }
    }
    t.q_mm.assign(static_cast<std::size_t>(d.degree) + 1, Held{1.0, 1.0});
    dd::Value q = dd::exact(1.0);
    for (int m = 2; m <= d.degree; ++m) {
        q = q * dd::sqrt(whole(2 * m - 1) / whole(2 * m));
        t.q_mm[static_cast<std::size_t>(m)] = held(q, t.q_mm_error);
    }
    auto doubles = [&](const Coefficients& base, const Coefficients& delta) {
        FastTables::Set set;
        set.g.resize(count);
        set.h.resize(count);
        set.dg.resize(count);
        set.dh.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            set.g[k] = held(base.g[k], t.coefficients_error);
            set.h[k] = held(base.h[k], t.coefficients_error);
            set.dg[k] = held(delta.g[k], t.coefficients_error);
            set.dh[k] = held(delta.h[k], t.coefficients_error);
        }
        return set;
    };
    for (const Decimal& e : d.epochs) t.epochs.push_back(dated::DoubleContext{}.decimal(e));
    if (d.kind == ModelData::Kind::Epochs) {
        for (std::size_t i = 0; i + 1 < d.sets.size(); ++i) t.sets.push_back(doubles(d.sets[i], model.deltas[i]));
    } else {
        t.sets.push_back(doubles(d.sets[0], d.sets[1]));
    }
    return true;
}

}  // namespace detail

namespace {

std::atomic<std::size_t> higher_stage_points{0};

using dated::DefaultDoubleModes;

// Whether a double lies in [low, high]; false for NaN. Under the default
// modes set above, a comparison with a NaN raises no trap.
bool within(double v, double low, double high) { return v >= low && v <= high; }

FieldValues values_of(const std::array<std::uint32_t, dated::QUANTITIES>& bits) {
    auto real = [&](int q) { return Real(std::bit_cast<float>(bits[static_cast<std::size_t>(q)])); };
    return {real(dated::X_NORTH), real(dated::Y_EAST), real(dated::Z_DOWN), real(dated::H),
            real(dated::F_TOTAL), real(dated::DEC),    real(dated::DIP),    real(dated::MODIP),
            real(dated::FH),      real(dated::GM_LAT), real(dated::GM_LONG)};
}

// The precision at which the higher stage stops doubling: no value of a
// point lies within 2^-65000 of a midpoint between two floats unless it is
// one exactly, and the exact cases decide at any precision. Reaching it
// would take minutes; a value still open there is the nearest float to its
// ball's middle, and so is one whose precision memory cannot hold (up to
// 256 bits the stage allocates nothing, and a value has never been seen to
// need more than 256).
constexpr unsigned LAST_BITS = 65536;

void higher_stage(const detail::PreparedModel& model, const dated::Point& point, dated::FastOutcome& outcome) {
    higher_stage_points.fetch_add(1, std::memory_order_relaxed);
    std::array<double, dated::QUANTITIES> middles{};
    for (unsigned bits = 128; outcome.undecided != 0; bits *= 2) {
        bool last = bits >= LAST_BITS;
        try {
            const dated::BigContext ctx{bits};
            const auto values = dated::evaluate(ctx, model, point);
            for (int q = 0; q < dated::QUANTITIES; ++q) {
                const auto& value = values[static_cast<std::size_t>(q)];
                middles[static_cast<std::size_t>(q)] = dated::to_double(value);
                if ((outcome.undecided & (1u << q)) == 0) continue;
                if (const auto decided = dated::binary32_bits(value)) {
                    outcome.bits[static_cast<std::size_t>(q)] = *decided;
                    outcome.undecided &= ~(1u << q);
                }
            }
        } catch (const std::bad_alloc&) {
            last = true;
        }
        if (last) {
            for (int q = 0; q < dated::QUANTITIES; ++q) {
                if ((outcome.undecided & (1u << q)) == 0) continue;
                const float nearest = static_cast<float>(middles[static_cast<std::size_t>(q)]);
                outcome.bits[static_cast<std::size_t>(q)] = std::bit_cast<std::uint32_t>(nearest);
            }
            outcome.undecided = 0;
        }
    }
}

Result<FieldValues> compute_point(const detail::PreparedModel& model, double latitude, double longitude,
                                  double height_km, double year) noexcept {
    if (!within(latitude, -90.0, 90.0) || !within(longitude, -180.0, 360.0) ||
        !within(height_km, MODEL_HEIGHT_MIN_KM, MODEL_HEIGHT_MAX_KM)) {
        return Fault::refusal(Refusal::Position);
    }
    if (!within(year, model.data.first_year, model.data.last_year)) return Fault::refusal(Refusal::Date);
    const dated::Point point{latitude, longitude, height_km, year};
    dated::FastOutcome outcome = dated::fast_evaluate<dated::FastPlant::None>(model, point);
    if (outcome.undecided != 0) higher_stage(model, point, outcome);
    return values_of(outcome.bits);
}

constexpr std::string_view BUILTIN_NAMES = "igrf14, wmm2025";

bool ends_with_folded(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char c = text[text.size() - end.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != end[i]) return false;
    }
    return true;
}

// The file's whole content, up to 16 MiB; false with the reason otherwise.
constexpr long FILE_LIMIT = 16L << 20;
bool read_file(const std::string& path, std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + got > static_cast<std::size_t>(FILE_LIMIT)) {
            error = path + ": larger than 16 MiB, which no coefficient file comes near";
            ok = false;
            break;
        }
        text.append(buffer, got);
    }
    if (ok && std::ferror(file)) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    std::fclose(file);
    return ok;
}

OpenedModel open(std::string_view name_or_path) {
    OpenedModel opened;
    detail::ModelData data;
    if (const detail::ModelData* builtin = detail::builtin_model(name_or_path)) {
        data = *builtin;
    } else {
        const std::string path(name_or_path);
        std::string text;
        const bool looks_like_file = ends_with_folded(name_or_path, ".shc") || ends_with_folded(name_or_path, ".cof") ||
                                     name_or_path.find('/') != std::string_view::npos;
        if (!read_file(path, text, opened.error)) {
            if (!looks_like_file && errno == ENOENT) {
                opened.error = "unknown model name '" + path + "' (the built-in models are " +
                               std::string(BUILTIN_NAMES) + "), and no file of that name";
            }
            return opened;
        }
        if (!detail::read_coefficients(path, text, data, opened.error)) return opened;
    }
    auto prepared = std::make_shared<detail::PreparedModel>();
    if (!detail::prepare(std::move(data), *prepared, opened.error)) return opened;
    opened.model.emplace(std::move(prepared));
    return opened;
}

}  // namespace

FieldModel::FieldModel(std::shared_ptr<const detail::PreparedModel> data) noexcept : data_(std::move(data)) {}

std::string_view FieldModel::name() const noexcept { return data_->data.name; }
int FieldModel::degree() const noexcept { return data_->data.degree; }
double FieldModel::first_year() const noexcept { return data_->data.first_year; }
double FieldModel::last_year() const noexcept { return data_->data.last_year; }

Result<FieldValues> FieldModel::compute(double latitude, double longitude, double height_km,
                                        double year) const noexcept {
    const DefaultDoubleModes modes;
    return compute_point(*data_, latitude, longitude, height_km, year);
}

std::size_t FieldModel::compute(std::span<const double> latitude, std::span<const double> longitude,
                                std::span<const double> height_km, std::span<const double> year,
                                std::span<Result<FieldValues>> results, unsigned threads) const noexcept {
    const std::size_t count =
        std::min({latitude.size(), longitude.size(), height_km.size(), year.size(), results.size()});
    std::atomic<std::size_t> refused{0};
    const detail::PreparedModel& model = *data_;
    pool::parallel_for(count, 512, threads, [&](std::size_t begin, std::size_t end) noexcept {
        const DefaultDoubleModes modes;
        std::size_t here = 0;
        for (std::size_t i = begin; i < end; ++i) {
            results[i] = compute_point(model, latitude[i], longitude[i], height_km[i], year[i]);
            if (!results[i]) ++here;
        }
        refused.fetch_add(here, std::memory_order_relaxed);
    });
    return refused.load();
}

std::size_t FieldModel::higher_stage_count() noexcept { return higher_stage_points.load(std::memory_order_relaxed); }

OpenedModel field_model(std::string_view name_or_path) noexcept {
    try {
        return open(name_or_path);
    } catch (const std::bad_alloc&) {
        OpenedModel failed;
        failed.error.clear();  // no room for a message either; say what little we can
        try {
            failed.error = "out of memory while reading the model";
        } catch (...) {}
        return failed;
    }
}

std::string_view builtin_model_names() noexcept { return BUILTIN_NAMES; }

}  // namespace magstation
