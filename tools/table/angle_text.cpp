// Stand-in: replaced by the full parser.
// It reads a plain number and a number with a hemisphere letter after it.
#include "tools/table/angle_text.hpp"

#include "magstation/text.hpp"

#include <algorithm>
#include <cstring>

namespace magstation::table {

// Reads one coordinate field in three steps: a hemisphere letter at the end is taken off and
// remembered as axis and sign, the rest goes through read_real, and the result is checked against
// the letter. "33.5S" becomes 33.5, then -33.5 with Axis::Latitude; a plain "33.5" keeps
// Axis::Unsaid, and the caller decides by the field's place. `angle` is set only once every check
// has passed, so a failed read leaves it as it was.
AngleProblem read_angle(std::string_view text, bool decimal_comma, Angle& angle, std::string& message) {
    Axis axis = Axis::Unsaid;
    bool negative = false;
    if (!text.empty()) {
        switch (text.back()) {
            case 'N':
            case 'n': axis = Axis::Latitude; break;
            case 'S':
            case 's':
                axis = Axis::Latitude;
                negative = true;
                break;
            case 'E':
            case 'e': axis = Axis::Longitude; break;
            case 'W':
            case 'w':
                axis = Axis::Longitude;
                negative = true;
                break;
            default: break;
        }
        if (axis != Axis::Unsaid) text.remove_suffix(1);
    }
    char buffer[128];
    // The copy is needed because the view's characters are const; `text` then points into
    // `buffer`, which must outlive every later use of it. A text of more than 128 characters keeps
    // its commas.
    if (decimal_comma && text.size() <= sizeof buffer) {
        std::memcpy(buffer, text.data(), text.size());
        std::replace(buffer, buffer + text.size(), ',', '.');
        text = std::string_view(buffer, text.size());
    }
    Real value;
    const ReadError error = read_real(text, value);
    if (error != ReadError::None) {
        message = std::string(read_error_code(error)) + " " + std::string(read_error_text(error));
        // LineProcessor::read_number treats this problem apart from the others: it drops the
        // message and keeps the error of its own read_real call.
        return AngleProblem::NotANumber;
    }
    // The letter already gives the sign, so "-40N" is refused. With signs gone, the limit below
    // needs to test the upper side only.
    if (axis != Axis::Unsaid && (text.empty() || text.front() == '-' || text.front() == '+')) {
        message = "a sign and a hemisphere letter";
        return AngleProblem::BadHemisphere;
    }
    const double limit = axis == Axis::Latitude ? 90.0 : 180.0;
    // The limit itself is accepted: 90N passes and 90.5N does not. Without a letter there is no
    // range check here, since the axis is not known.
    if (axis != Axis::Unsaid && static_cast<double>(value.stored()) > limit) {
        message = axis == Axis::Latitude ? "N or S beyond 90 degrees" : "E or W beyond 180 degrees";
        return AngleProblem::BeyondHemisphere;
    }
    angle.degrees = negative ? Real(-value.stored()) : value;
    angle.axis = axis;
    return AngleProblem::None;
}

}  // namespace magstation::table
