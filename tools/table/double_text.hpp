// Numbers for the dated models, which take doubles: value texts read to the
// nearest double, and doubles written in their shortest text.
#pragma once

#include "magstation/text.hpp"

#include <cstddef>
#include <string_view>

namespace magstation::table {

// Reads a value text of the dialogue's forms (read_real's: [sign] digits
// with at most one point [exponent], the exponent a letter E, e, D or d
// with an optional sign, or a sign alone) as the double nearest its decimal
// value times 10^power_of_ten (ties to even), one rounding: the first 18
// significant digits count, as read_real's, the rest only for the position
// of the point. The form's errors are read_real's (SecondPoint and
// NotANumber, a text longer than 100 characters included); there is no
// range error: a value beyond the double range is an infinity of its sign,
// one below it a zero of its sign. A text without a nonzero digit is +0.0.
// On an error `value` is left unchanged.
ReadError read_double(std::string_view text, int power_of_ten, double& value);

// The shortest text that reads back as the same double, as std::to_chars
// writes it: the fewest significant digits that strtod reads back as the
// value, the nearest to it among those, fixed or scientific, whichever is
// shorter (fixed on a tie; a fixed integer shows all the exact digits of
// the value), a scientific exponent with a sign and at least two digits;
// "nan", "inf" or "-inf" for a value that is no finite number. Writes at
// most DOUBLE_TEXT_MAX bytes at `out` and returns the end of what it wrote.
inline constexpr std::size_t DOUBLE_TEXT_MAX = 32;
char* format_shortest_double(double value, char* out);

// The same text found with printf and strtod, for C++ libraries whose
// std::to_chars has no doubles (WebAssembly's): format_shortest_double
// where std::to_chars is there, and the tests compare the two.
char* shortest_double_by_printf(double value, char* out);

}  // namespace magstation::table
