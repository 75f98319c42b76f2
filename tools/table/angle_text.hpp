// A station's coordinate as people write it in station lists: a decimal
// number, with a hemisphere letter or without, or degrees, minutes and
// seconds.
#pragma once

#include "magstation/real.hpp"

#include <string>
#include <string_view>

namespace magstation::table {

// Which coordinate a hemisphere letter says the field is.
enum class Axis : unsigned char {
    Unsaid,     // no hemisphere letter: the field's place decides
    Latitude,   // N or S
    Longitude,  // E or W
};

// What is wrong with a field that does not read as a coordinate.
enum class AngleProblem : unsigned char {
    None,
    NotANumber,       // no accepted form; `message` says what read_real found
    BadPart,          // minutes or seconds of 60 or more, or a part that is not a number
    BadHemisphere,    // more than one letter, a letter inside the number, a sign and a letter
    BeyondHemisphere  // N or S beyond 90 degrees, E or W beyond 180
};

struct Angle {
    Real degrees;  // S and W negative
    Axis axis = Axis::Unsaid;
};

// A coordinate for a dated model, which takes doubles.
struct DoubleAngle {
    double degrees = 0.0;  // S and W negative
    Axis axis = Axis::Unsaid;
};

// Whether the field begins with a hemisphere letter (N, S, E or W, either
// case): such a field is never a plain number ("E5" is 5 degrees east,
// though read_real reads it as an exponent alone).
bool begins_with_hemisphere(std::string_view text);

// Reads one coordinate field:
//   - a plain decimal number, read exactly as the dialogue reads it
//     (read_real); with decimal_comma, a ',' stands for the decimal point;
//   - such a number with a hemisphere letter N, S, E or W (either case)
//     before or after it: "40.5N", "N40.5", "105W"; S and W make it negative;
//   - degrees and minutes, and seconds: 40d30'15", 40d30', 40°30'15",
//     40°30′15″, 40:30:15, 40:30, each with or without a hemisphere letter
//     (besides d and °, the degree mark may be º or ˚, U+00BA or U+02DA);
//     the value is the Real nearest the exact value D + M/60 + S/3600
//     (ties to even), so 40d30'N is exactly 40.5.
// On success returns AngleProblem::None and sets `angle`; otherwise returns
// the problem and sets `message` to a short text for the tool's message
// ("minutes of 60 or more"). Never throws, allocates only for `message`.
AngleProblem read_angle(std::string_view text, bool decimal_comma, Angle& angle, std::string& message);

// The same forms read as a double: a plain number as read_double reads it,
// degrees, minutes and seconds as the double nearest their exact value, the
// hemisphere limits applied to that double; the same problems and messages.
AngleProblem read_angle(std::string_view text, bool decimal_comma, DoubleAngle& angle, std::string& message);

}  // namespace magstation::table
