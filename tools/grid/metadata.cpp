// The texts of a grid file's attributes: see metadata.hpp.
#include "tools/grid/metadata.hpp"

#include "tools/grid/status.hpp"

#include "magstation/text.hpp"
#include "magstation/version.hpp"

#include <cstdio>

namespace magstation::grid {

namespace {

// Builds the texts that the netCDF writer stores as attributes. file_texts() makes those of the
// whole file once, and its altitude text is used again by long_name() for quantities that depend
// on the altitude. The coordinate comments are derived from the axis' exact decimal range, not
// from the rounded coordinates. The functions keep no state, so they can be called in any order
// once the FileTexts exist.
constexpr const char* MODEL =
    "Geomagnetic coordinates of a dipole whose north pole lies at geographic latitude 78.6 and "
    "longitude 290.2 east; main field from a degree-11 spherical-harmonic model (144 coefficients) "
    "on the ellipsoid with semi-axes of about 6378.137 and 6356.752 km, in gauss; modified dip, dip "
    "and fH (2.84 MHz per gauss of total intensity) from that field. Inputs and results are single "
    "precision, every expression is evaluated in the 80-bit extended format: each value is bit for "
    "bit that of the magstation dialogue for the station at the coordinates of the grid point.";

constexpr const char* MODEL_COMMENT =
    "The built-in coefficients are a fixed degree-11 set whose epoch is not recorded; they are kept for "
    "exact reproduction of legacy results. This is not a current main-field model: for today's field use "
    "an IGRF or WMM model.";

// Accepts only characters from a fixed list. Whatever is not listed, such as a space, '*', '~',
// '$' or a byte beyond ASCII, makes shell_words() quote the word. An empty word is not plain
// either: unquoted, it would vanish from the command line.
bool plain_word(const std::string& word) {
    if (word.empty()) return false;
    for (const char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("-_.,:/=+@%").find(c) != std::string_view::npos;
        if (!safe) return false;
    }
    return true;
}

}  // namespace

std::string shell_words(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        // An empty word still adds '' to the text, so the text is empty only before the first word
        // and the separators come out right.
        if (!text.empty()) text += ' ';
        if (plain_word(word)) {
            text += word;
            continue;
        }
        text += '\'';
        for (const char c : word) {
            if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
                // one added and the quoting reopened: it's becomes 'it'\''s'.
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

FileTexts file_texts(const std::vector<std::string>& command_line, Real altitude_km, std::time_t now) {
    FileTexts texts;
    char altitude[NUMBER_TEXT_MAX];
    // format_shortest returns the length, so the buffer needs no terminating null.
    texts.altitude = std::string(altitude, format_shortest(altitude_km, altitude)) + " km";
    texts.title = "magstation station results on a latitude-longitude grid, field values at " + texts.altitude;
    texts.source = std::string(TOOL_NAME) + " " MAGSTATION_VERSION_STRING;
    texts.model = MODEL;
    texts.comment = MODEL_COMMENT;
    std::tm utc{};
    char stamp[32] = "";
    // In UTC, as the Z says. If the conversion fails, the stamp stays empty and the history starts
    // with the colon.
    if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::vector<std::string> words = command_line;
    // The program's name replaces argv[0], so the path it was started by does not enter the file.
    if (!words.empty()) words.front() = std::string(TOOL_NAME);
    texts.history = std::string(stamp) + ": " + shell_words(words);
    return texts;
}

std::string long_name(const Quantity& quantity, const FileTexts& texts) {
    std::string name(quantity.long_name);
    if (quantity.at_altitude) name += " at " + texts.altitude;
    return name;
}

std::string coordinate_comment(const Axis& axis) {
    const DecimalRange& range = axis.range();
    // k ends at count - 1 because both ends are included: -90:90:1 has 181 values, k = 0 ... 180.
    return "the decimals " + plain_text(range.start()) + " + k*" + plain_text(range.step()) + " for k = 0 ... " +
           std::to_string(range.count() - 1) +
           ", each read as the magstation dialogue reads it (rounded to double precision, then to single "
           "precision): the coordinates the stations were computed at";
}

std::string longitude_comment(const Axis& axis) {
    const DecimalRange& range = axis.range();
    // The last value computed, which may lie below STOP: 0:360.5:1 ends at 360 and so still counts
    // as within 0 ... 360.
    const Decimal first = range.start(), last = range.at(range.count() - 1);
    const auto within = [&](Wide low, Wide high) {
        return compare(first, Decimal{low, 0}) >= 0 && compare(last, Decimal{high, 0}) <= 0;
    };
    std::string convention;
    // The narrowest range comes first, since 0 ... 180 would pass the two later tests as well.
    // 0:359:1 fails here and passes the next; -30:30:0.5 starts below 0 and reaches the third;
    // -10:200:1 passes none and gets its own ends in the text.
    if (within(0, 180)) {
        convention = "degrees east, within 0 ... 180: the same in the 0 ... 360 and the -180 ... 180 convention";
    } else if (within(0, 360)) {
        convention = "degrees east, 0 ... 360, as the magstation dialogue takes them: 110 W is 250";
    } else if (within(-180, 180)) {
        convention =
            "degrees east, -180 ... 180: 110 W is -110 (250 in the 0 ... 360 convention of the magstation dialogue)";
    } else {
        convention = "degrees east, from " + plain_text(first) + " to " + plain_text(last) +
                     ", beyond both the 0 ... 360 and the -180 ... 180 convention";
    }
    return convention + ". The values are " + coordinate_comment(axis);
}

std::string comment(const Quantity& quantity) {
    if (quantity.thousandths)
        return "rounded to thousandths (halves away from zero) as the magstation dialogue stores it, "
               "held as the single-precision value nearest to that decimal";
    return "as the model computes it, before any rounding to thousandths";
}

}  // namespace magstation::grid
