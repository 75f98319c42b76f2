// The stress set's fixture and models.
#include "tests/dated/stress/stress_set.hpp"

#include "tests/dated/reference.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace magstation::test {

namespace {

// A decimal's text, exactly: "-29403.41", "0.0", "1500.0".
std::string decimal_text(const detail::Decimal& d) {
    // The sign is split off so that zeros can be padded between it and the digits. A mantissa of
    // -2940341 with exponent -2 gives "-" and "2940341", cut two digits from the end into
    // "-29403.41".
    std::string digits = std::to_string(d.mantissa < 0 ? -d.mantissa : d.mantissa);
    const std::string sign = d.mantissa < 0 ? "-" : "";
    // No fraction digits here: mantissa 15 with exponent 2 becomes "15" + "00" + ".0".
    if (d.exponent >= 0) return sign + digits + std::string(static_cast<std::size_t>(d.exponent), '0') + ".0";
    const auto fraction = static_cast<std::size_t>(-d.exponent);
    // Pads until one digit is left before the point: mantissa 5 with exponent -2 becomes "005",
    // then "0.05".
    if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
    return sign + digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
}

// Gives 1 for k = 0 and is exact up to k = 18; 10^19 no longer fits in 64 bits.
std::int64_t power_of_ten(int k) {
    std::int64_t p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    return p;
}

// (to - from) / 5, exactly: the decimal of 2 (to - from) / 10.
detail::Decimal fifth_of_difference(const detail::Decimal& from, const detail::Decimal& to) {
    // With the smaller exponent as the common one, both mantissas are scaled up by whole powers of
    // ten and nothing is rounded.
    const int e = std::min(from.exponent, to.exponent);
    const std::int64_t a = from.mantissa * power_of_ten(from.exponent - e);
    const std::int64_t b = to.mantissa * power_of_ten(to.exponent - e);
    // Doubling and lowering the exponent by one divides by 5 without a division. From 1.5 to 2: e
    // = -1, a = 15, b = 20, giving mantissa 10 with exponent -2, which is 0.10.
    return detail::Decimal{2 * (b - a), e - 1};
}

std::size_t epoch_index(const detail::ModelData& model, std::int64_t year) {
    for (std::size_t i = 0; i < model.epochs.size(); ++i) {
        const detail::Decimal& e = model.epochs[i];
        // Compared in integers at the epoch's own scale: mantissa 20200 with exponent -1 matches
        // 2020 * 10. The index found also selects the epoch's entry in model.sets.
        if (e.exponent <= 0 && e.mantissa == year * power_of_ten(-e.exponent)) return i;
    }
    throw std::runtime_error("stress set: IGRF-14 has no epoch " + std::to_string(year));
}

}  // namespace

// read_stress_set skips a line equal to this text, and reads the columns in this order.
std::string_view stress_header() { return "model,quantity,latitude,longitude,height_km,year,distance"; }

std::string stress_line(const StressPoint& p) {
    char text[400];
    // %a writes a double exactly and strtod recovers the same one; a latitude off by one unit in
    // the last place would be a different point.
    std::snprintf(text, sizeof text, "%s,%s,%a,%a,%a,%a,%a", p.model.c_str(),
                  QUANTITY_NAMES[static_cast<std::size_t>(p.quantity)], p.latitude, p.longitude, p.height_km, p.year,
                  p.distance);
    return text;
}

std::vector<StressPoint> read_stress_set(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::vector<StressPoint> points;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Comments, blank lines and the header are counted too, so an error names the line as an
        // editor shows it.
        ++number;
        if (line.empty() || line[0] == '#' || line == stress_header()) continue;
        auto fail = [&]() { throw std::runtime_error(path + ":" + std::to_string(number) + ": not a stress point"); };
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
            fields.push_back(line.substr(start, comma - start));
        }
        // The last field has no comma after it. Empty fields are kept, so the count below sees
        // them.
        fields.push_back(line.substr(start));
        if (fields.size() != 7) fail();
        StressPoint p;
        p.model = fields[0];
        p.quantity = -1;
        for (int q = 0; q < QUANTITIES; ++q) {
            if (fields[1] == QUANTITY_NAMES[static_cast<std::size_t>(q)]) p.quantity = q;
        }
        if (p.quantity < 0) fail();
        double* numbers[] = {&p.latitude, &p.longitude, &p.height_km, &p.year, &p.distance};
        for (std::size_t i = 0; i < 5; ++i) {
            char* end = nullptr;
            *numbers[i] = std::strtod(fields[i + 2].c_str(), &end);
            // Refuses an empty field and anything left after the number, including the carriage
            // return of a CRLF line end.
            if (end == fields[i + 2].c_str() || *end != '\0') fail();
        }
        points.push_back(p);
    }
    return points;
}

std::string third_model_text(const detail::ModelData& igrf14) {
    const detail::Coefficients& from = igrf14.sets[epoch_index(igrf14, 2020)];
    const detail::Coefficients& to = igrf14.sets[epoch_index(igrf14, 2025)];
    std::string text = "    2020.0            IGRF14-2020  01/01/2020\n";
    for (int n = 1; n <= igrf14.degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            const std::size_t k = detail::coefficient_index(n, m);
            char line[200];
            // Each row holds n, m, g, h and the yearly rates of g and h. The rates are a fifth of
            // the five-year change, so 2020 plus five years gives the 2025 coefficients exactly.
            std::snprintf(line, sizeof line, "%3d%3d %12s %12s %12s %12s\n", n, m, decimal_text(from.g[k]).c_str(),
                          decimal_text(from.h[k]).c_str(),
                          decimal_text(fifth_of_difference(from.g[k], to.g[k])).c_str(),
                          decimal_text(fifth_of_difference(from.h[k], to.h[k])).c_str());
            text += line;
        }
    }
    text += "999999999999999999999999999999999999999999999999\n";
    text += "999999999999999999999999999999999999999999999999\n";
    return text;
}

std::shared_ptr<const detail::ModelData> third_model_data() {
    static std::once_flag once;
    static std::shared_ptr<const detail::ModelData> data;
    // If the lambda throws, the flag stays unset and a later call tries again; data is set only
    // after a successful read.
    std::call_once(once, [] {
        const detail::ModelData* igrf14 = detail::builtin_model("igrf14");
        if (igrf14 == nullptr) throw std::runtime_error("stress set: no built-in igrf14");
        auto model = std::make_shared<detail::ModelData>();
        std::string error;
        if (!detail::read_coefficients(THIRD_MODEL, third_model_text(*igrf14), *model, error)) {
            throw std::runtime_error("stress set: the third model is not read: " + error);
        }
        data = model;
    });
    return data;
}

const detail::ModelData& stress_model(std::string_view name) {
    // The reference outlives the temporary pointer because third_model_data keeps its own in a
    // static.
    if (name == THIRD_MODEL) return *third_model_data();
    const detail::ModelData* model = detail::builtin_model(name);
    if (model == nullptr) throw std::runtime_error("stress set: no model " + std::string(name));
    return *model;
}

}  // namespace magstation::test
