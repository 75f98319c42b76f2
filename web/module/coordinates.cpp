// A coordinate field through the table tool's reader: see coordinates.hpp.
#include "coordinates.hpp"

#include "magstation/text.hpp"
#include "tools/table/angle_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using magstation::table::AngleProblem;
using magstation::table::Axis;

// `text` at `out`, cut to out_size - 1 bytes, and a NUL.
void put_text(std::string_view text, char* out, std::size_t out_size) {
    // The cut leaves one byte for the NUL, so with out_size 4 the text "12.5" becomes "12." and a
    // NUL. An out_size of 0 would wrap the subtraction to the largest size_t and lift the limit.
    const std::size_t n = std::min(text.size(), out_size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A new AngleProblem enumerator needs its own case: without one it leaves the switch and returns
// the number of success.
int problem_number(AngleProblem problem) {
    switch (problem) {
        case AngleProblem::None: break;
        case AngleProblem::NotANumber: return MAGSTATION_WEB_COORDINATE_NOT_A_NUMBER;
        case AngleProblem::BadPart: return MAGSTATION_WEB_COORDINATE_BAD_PART;
        case AngleProblem::BadHemisphere: return MAGSTATION_WEB_COORDINATE_BAD_HEMISPHERE;
        case AngleProblem::BeyondHemisphere: return MAGSTATION_WEB_COORDINATE_BEYOND_HEMISPHERE;
    }
    return MAGSTATION_WEB_COORDINATE_READ;
}

int axis_number(Axis axis) {
    switch (axis) {
        case Axis::Unsaid: break;
        case Axis::Latitude: return MAGSTATION_WEB_AXIS_LATITUDE;
        case Axis::Longitude: return MAGSTATION_WEB_AXIS_LONGITUDE;
    }
    return MAGSTATION_WEB_AXIS_UNSAID;
}

}  // namespace

extern "C" int magstation_web_read_coordinate(const char* text, size_t length, float* degrees, int* axis, char* out,
                                              size_t out_size) {
    // The dialogue's reader takes an empty text for 0; the table tool never
    // hands it an empty field, and says so.
    if (length == 0) {
        put_text("empty value", out, out_size);
        return MAGSTATION_WEB_COORDINATE_NOT_A_NUMBER;
    }
    // The view carries the length, so `text` needs no NUL at its end.
    const std::string_view field(text, length);
    magstation::table::Angle angle;
    std::string message;
    // The false means no decimal comma, so "12,5" is not taken for 12.5.
    const AngleProblem problem = magstation::table::read_angle(field, false, angle, message);
    if (problem == AngleProblem::None) {
        *degrees = angle.degrees.stored();
        *axis = axis_number(angle.axis);
        // The number's length comes from the returned end pointer, and put_text adds the NUL that
        // C callers need.
        char shortest[magstation::NUMBER_TEXT_MAX];
        const char* end = magstation::format_shortest(angle.degrees, shortest);
        put_text(std::string_view(shortest, static_cast<std::size_t>(end - shortest)), out, out_size);
        return MAGSTATION_WEB_COORDINATE_READ;
    }
    // The problem is not None here, so the number returned is never
    // MAGSTATION_WEB_COORDINATE_READ.
    put_text(message, out, out_size);
    return problem_number(problem);
}
