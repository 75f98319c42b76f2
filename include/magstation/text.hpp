// Number text: values read as the dialogue reads them, and Reals written in
// the forms that magstation's programs print.
//
// Everything here is exact: a text is converted from its exact decimal value,
// a Real is written from its exact binary value. None of these functions
// allocates, throws, uses the locale or touches the floating-point
// environment, and all may be called from any number of threads.
#pragma once

#include "magstation/real.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace magstation {

// ---- reading ----

// Why a value text was refused: the dialogue's I/O error number.
enum class ReadError : std::uint16_t {
    None = 0,
    SecondPoint = 6102,  // a second decimal point before any digit, as in ".."
    NotANumber = 6103,   // not a complete number, or longer than 100 characters
    OutOfRange = 6104,   // beyond the single-precision range
};

// "F6102", "F6103", "F6104" (empty for None).
std::string_view read_error_code(ReadError error) noexcept;
// A short text that states the condition (empty for None).
std::string_view read_error_text(ReadError error) noexcept;

// Reads one value text of the dialogue's free-form input (the characters
// between separators: no blanks, commas or slashes) into `result`:
//   [sign] digits with at most one point [exponent]
// where the exponent is E, e, D or d with an optional sign, or a sign alone
// (1.5+2 is 150), followed by at least one digit. A text without any non-zero
// digit ("+", ".", "-0", "E5") is +0.0. The first 18 significant digits
// count; the decimal value they give is rounded to the nearest double (ties
// to even) and that double to the nearest Real. A double beyond the largest
// Real is refused (OutOfRange): 3.40282346E38 reads, 3.4028235E38 does not.
// Values below the Real range become denormals or zeros of the value's sign.
// On an error `result` is left unchanged.
ReadError read_real(std::string_view text, Real& result) noexcept;

// ---- writing ----

// The fixed-point text of a dialogue FixedField, before right-justification:
// the Real's exact value rounded (halves away from zero) to `decimals`
// digits after the point, of which at most 7 significant digits are shown
// and the rest written as zeros; no zero before the point when there are
// decimals ("-.50", "12.13", ".748"); no sign when every digit shown is
// zero; "1#INF", "1#IND" or "1#NAN" for a value that is no finite number.
// Writes at most FIXED_TEXT_MAX bytes at `out` (cutting a longer text) and
// returns the length.
inline constexpr std::size_t FIXED_TEXT_MAX = 80;
std::size_t fixed_point_text(Real value, int decimals, char* out) noexcept;

// The forms the station tool prints. Each writes at most NUMBER_TEXT_MAX
// bytes at `out` and returns the end of what it wrote.
inline constexpr std::size_t NUMBER_TEXT_MAX = 48;

// printf("%.3f") of the Real: its exact value rounded to three decimals,
// ties to even; "-" for every negative value, zero included.
char* format_thousandths(Real value, char* out) noexcept;

// printf("%.9g") of the Real: nine significant digits, which read back
// through read_real as the same Real.
char* format_nine_digits(Real value, char* out) noexcept;

// The shortest text that reads back through read_real as the same Real, in
// the style of std::to_chars (fixed or scientific, whichever is shorter).
char* format_shortest(Real value, char* out) noexcept;

}  // namespace magstation
