// Number text: values read as the dialogue reads them, and Reals written in
// the forms that magstation's programs print.
//
// Everything here is exact: a text is converted from its exact decimal value,
// a Real is written from its exact binary value, and every rounding is stated
// below. The layer is integer code only: it never executes a floating-point
// instruction, so it raises no exception flag, loads no control word and
// gives the same results whatever rounding mode or traps the caller has set.
// None of these functions allocates, throws or uses the locale, and all may
// be called from any number of threads.
#pragma once

#include "magstation/api.hpp"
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
MAGSTATION_API std::string_view read_error_code(ReadError error) noexcept;
// A short text that states the condition (empty for None).
MAGSTATION_API std::string_view read_error_text(ReadError error) noexcept;

// Reads one value text of the dialogue's free-form input (the characters
// between separators: no blanks, commas or slashes) into `result`:
//   [sign] digits with at most one point [exponent]
// where the exponent is E, e, D or d with an optional sign, or a sign alone
// (1.5+2 is 150), followed by at least one digit. A text without any non-zero
// digit ("+", ".", "-0", "E5") is +0.0: no text reads as -0.0.
//
// The first 18 significant digits count, the rest only for the position of
// the point; the power of ten is bounded to -346 ... 314, which changes no
// result. The decimal value is rounded to the nearest double (ties to even)
// and that double to the nearest Real (ties to even, denormals included): two
// roundings, as a conversion through double precision gives them, so a text
// within half a double's spacing of a midpoint between Reals reads as if it
// were the midpoint. A double more than one unit of its last place above the
// largest Real is refused (OutOfRange): 3.40282346E38 reads, 3.4028235E38
// does not. Values below the Real range become denormals or zeros of the
// value's sign. On an error `result` is left unchanged.
MAGSTATION_API ReadError read_real(std::string_view text, Real& result) noexcept;

// read_real of the text's decimal value times 10^power_of_ten (-30 ... 30;
// a power beyond is taken as the nearer end): the Real that read_real gives
// for the same digits with the point moved, so that a height in metres,
// "1682" with -3, is exactly the Real of "1.682" km. The form, the errors
// and the two roundings are read_real's, on the moved value.
MAGSTATION_API ReadError read_real_scaled(std::string_view text, int power_of_ten, Real& result) noexcept;

// ---- writing ----

// The fixed-point text of a dialogue FixedField, before right-justification:
// the Real's exact value with `decimals` digits after the point (a negative
// count is 0), rounded halves away from zero at the last of those digits or
// at the seventh significant digit, whichever comes first; the positions
// beyond the seventh significant digit show zeros ("16777220." for 2^24). No
// zero before the point when there are decimals ("-.50", "12.13", ".748"); no
// sign when every digit shown is zero; "1#INF", "1#IND" (the indefinite NaN,
// bit pattern 0xFFC00000) or "1#NAN" for a value that is no finite number.
// Writes at most FIXED_TEXT_MAX bytes at `out` (cutting a longer text) and
// returns the length.
inline constexpr std::size_t FIXED_TEXT_MAX = 80;
MAGSTATION_API std::size_t fixed_point_text(Real value, int decimals, char* out) noexcept;

// How a dialogue FixedField of `width` characters (a negative width is 0)
// shows the fixed-point text of `value`, `length` bytes long: in order,
// `blanks` blanks, the first `shown` bytes of the text, then `filled` bytes
// `fill`; together always `width` bytes.
//   - a text that fits is right-justified with blanks before it;
//   - a longer one gives `width` asterisks and none of the text;
//   - the marker of a value that is no finite number is never justified nor
//     replaced by asterisks: it is cut to the width, or filled up to it with
//     points ("1#INF..." in a field of 8).
// `length` is the text's whole length; for a width below FIXED_TEXT_MAX
// the length that fixed_point_text returns, cut or not, gives the same field.
struct FixedFieldLayout {
    std::size_t blanks = 0;
    std::size_t shown = 0;
    char fill = ' ';
    std::size_t filled = 0;
};
MAGSTATION_API FixedFieldLayout fixed_field_layout(Real value, std::int64_t length, int width) noexcept;

// The forms the station tool prints. Each writes at most NUMBER_TEXT_MAX
// bytes at `out` (no terminating NUL) and returns the end of what it wrote.
// A value that is no finite number is written as glibc's printf writes it:
// "inf", "-inf", "nan" or "-nan" (the sign bit of a NaN shows).
inline constexpr std::size_t NUMBER_TEXT_MAX = 48;

// printf("%.3f") of the Real: its exact value rounded to three decimals,
// ties to even, every digit before the point written out (the largest Real
// gives 340282346638528859811704183484516925440.000); "-" for every negative
// value, zero included ("-0.000").
MAGSTATION_API char* format_thousandths(Real value, char* out) noexcept;

// printf("%.9g") of the Real: its exact value rounded to nine significant
// digits, ties to even; fixed for decimal exponents -4 ... 8, scientific
// otherwise, trailing zeros of the fraction dropped ("0.184411153", "1e+09",
// "-0"). Every text reads back through read_real and strtof as the same Real
// (-0.0 as +0.0 through read_real). One value differs from printf: the
// largest Real, whose printf text 3.40282347e+38 read_real refuses, is cut
// toward zero to "3.40282346e+38" (and the same with "-").
MAGSTATION_API char* format_nine_digits(Real value, char* out) noexcept;

// The shortest text of the Real: the decimal with the fewest significant
// digits that reads back as the same Real both through read_real (with its
// two roundings and its limit) and through a correctly rounded conversion to
// single precision (strtof), and among those the nearest to the exact value.
// Written as std::to_chars writes a float: fixed or scientific, whichever is
// shorter, fixed on a tie; a scientific exponent has a sign and at least two
// digits; a fixed integer shows all the exact digits of the Real ("45.1",
// "-30", "1e+10", "1.3e+11", "1e-05", "8589934592"). The text is exactly
// std::to_chars' wherever that one reads back through read_real; it is
// longer where it does not: "3.4028234e+38" for the largest Real, whose
// "3.4028235e+38" is beyond read_real's limit. Zeros are "0" and "-0", which
// read_real reads as +0.0.
MAGSTATION_API char* format_shortest(Real value, char* out) noexcept;

}  // namespace magstation
