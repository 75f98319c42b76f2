// Heights as the tools take them: see altitude.hpp.
#include "tools/common/altitude.hpp"

#include "tools/common/command_line.hpp"

#include "magstation/station.hpp"

namespace magstation::tools {

namespace {

// Folds ASCII letters only, without the locale. drop_unit applies it to the text alone, so its
// `unit` must be given in lower case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` ends with `unit` in either case; if so, drops it and the
// blanks before it.
bool drop_unit(std::string_view& text, std::string_view unit) {
    if (text.size() <= unit.size()) return false;
    const std::string_view end = text.substr(text.size() - unit.size());
    for (std::size_t i = 0; i < unit.size(); ++i)
        if (lower(end[i]) != unit[i]) return false;
    text.remove_suffix(unit.size());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return true;
}

}  // namespace

ReadError read_height(std::string_view text, HeightUnit unit, Real& km) {
    // The shift joins the decimal exponent before the only rounding to binary: "300000" in metres
    // becomes 300000 x 10^-3, which rounds just as "300" does.
    return read_real_scaled(text, unit == HeightUnit::Metres ? -3 : 0, km);
}

std::string read_altitude_option(std::string_view option, std::string_view text, Real& km) {
    std::string_view number = text;
    HeightUnit unit = HeightUnit::Kilometres;
    // "km" has to be tried first, because "300km" also ends with "m" and would be cut to "300k".
    if (!drop_unit(number, "km") && drop_unit(number, "m")) unit = HeightUnit::Metres;
    Real value;
    // The empty test is needed because read_real_scaled accepts an empty text as zero, so " km"
    // would otherwise pass as 0 km.
    if (number.empty() || read_height(number, unit, value) != ReadError::None)
        return std::string(option) + " needs a number of km, not " + quoted(text);
    if (!altitude_in_range(value)) return altitude_refusal(option, text);
    // Assigned only after both checks, so a refused text leaves the caller's `km` as it was.
    km = value;
    return {};
}

std::string altitude_refusal(std::string_view option, std::string_view text) {
    return std::string(option) + " " + quoted(text) + " is outside " + std::string(ALTITUDE_RANGE_TEXT);
}

}  // namespace magstation::tools
