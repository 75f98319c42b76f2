// Heights as the tools take them: a number of km, or a number with its unit.
#pragma once

#include "magstation/real.hpp"
#include "magstation/text.hpp"

#include <string>
#include <string_view>

namespace magstation::tools {

enum class HeightUnit { Kilometres, Metres };

// A height text in `unit`, as km: read_real's number, in metres with its
// point moved three places (read_real_scaled), so that 300000 m is exactly
// the Real of 300 km.
ReadError read_height(std::string_view text, HeightUnit unit, Real& km);

// The value of an --altitude option: a number of km, or a number with the
// unit km or m after it (blanks between allowed, either case): "300",
// "300km", "300 km" and "300000m" are one altitude. Sets `km` and returns an
// empty string when the altitude is one the station computation takes; the
// usage error otherwise.
std::string read_altitude_option(std::string_view option, std::string_view text, Real& km);

// The usage error of an altitude that the station computation refuses:
// "OPTION 'TEXT' is outside -1000 ... 1000000 km".
std::string altitude_refusal(std::string_view option, std::string_view text);

}  // namespace magstation::tools
