// Coordinate fields as people write them: see angle_text.hpp.
//
// The field divides into an optional hemisphere letter at either end and
// the body between. A body that read_real reads is a number, and so is one
// of its form that is beyond the range: every number of the dialogue keeps
// its value or its error (a 'd' or 'D' followed by digits is its exponent:
// "1d5" is 100000, "40d30" is out of range). Otherwise a body of digits
// followed by a degree mark or a colon is degrees, minutes and seconds,
// read exactly: the parts' digits make an integer numerator over
// 3600 x 10^k, which one integer division rounds to the Real (or, for a
// dated model, to the double).
//
// Choices beyond the forms of the header:
//   - blanks and tabs may stand between a hemisphere letter and the number
//     ("40.5 N", "N 40.5") and after a degree or minute mark
//     ("40° 30' 15\""), nowhere else; blanks around the field are the
//     line division's and not read here;
//   - with a degree mark, every part carries its mark (40°30 is refused),
//     and seconds need minutes;
//   - a field that begins with a hemisphere letter is never a plain number:
//     "E5" is 5 degrees east, although read_real reads it as 0;
//   - a field without any digit is no number ("N", "West"): NotANumber;
//   - a letter N, S or W beside a digit, a point or a mark but not at an end
//     is a letter inside the number ("40N30"); E there is the exponent;
//   - no field reads as -0.0, as no text reads so through read_real:
//     "0S", "-0:00" and "0d0'W" are +0.0;
//   - the hemisphere limits apply to the Real read: 90.00000001N reads as
//     90 and is accepted;
//   - on a problem `angle` is left as it was, on success `message`.
#include "tools/table/angle_text.hpp"

#include "tools/table/double_text.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace magstation::table {

namespace {

__extension__ typedef unsigned __int128 u128;

// read_real refuses longer texts; so does this reader, whatever the form.
constexpr std::size_t LONGEST_FIELD = 100;

// The digits a part may have, so that every numerator fits in 128 bits:
// at most 10^9 x 3600 x 10^18 < 2^102.
constexpr int WHOLE_DIGITS = 9;      // significant digits before the point
constexpr int FRACTION_DIGITS = 18;  // digits after it, trailing zeros not counted

// The two formats a coordinate is read in: a Real, as the dialogue reads
// numbers, or a double (read_double).
struct SingleFormat {
    using Bits = std::uint32_t;
    using Value = Real;
    static constexpr int SIGNIFICAND = 24;  // bits, the hidden one included
    static constexpr Bits BIAS = 127;
    static constexpr Bits SIGN_BIT = 0x8000'0000u;
    static constexpr Bits NINETY_BITS = 0x42B4'0000u;      // 90.0f
    static constexpr Bits ONE_EIGHTY_BITS = 0x4334'0000u;  // 180.0f
    static Bits bits(Value v) { return std::bit_cast<Bits>(v.stored()); }
    static Value value(Bits b) { return Real(std::bit_cast<float>(b)); }
    static ReadError read(std::string_view text, Value& v) { return read_real(text, v); }
};
struct DoubleFormat {
    using Bits = std::uint64_t;
    using Value = double;
    static constexpr int SIGNIFICAND = 53;
    static constexpr Bits BIAS = 1023;
    static constexpr Bits SIGN_BIT = 0x8000'0000'0000'0000u;
    static constexpr Bits NINETY_BITS = 0x4056'8000'0000'0000u;      // 90.0
    static constexpr Bits ONE_EIGHTY_BITS = 0x4066'8000'0000'0000u;  // 180.0
    static Bits bits(Value v) { return std::bit_cast<Bits>(v); }
    static Value value(Bits b) { return std::bit_cast<double>(b); }
    static ReadError read(std::string_view text, Value& v) { return read_double(text, 0, v); }
};
static_assert(std::bit_cast<std::uint32_t>(90.0f) == SingleFormat::NINETY_BITS);
static_assert(std::bit_cast<std::uint32_t>(180.0f) == SingleFormat::ONE_EIGHTY_BITS);
static_assert(std::bit_cast<std::uint64_t>(90.0) == DoubleFormat::NINETY_BITS);
static_assert(std::bit_cast<std::uint64_t>(180.0) == DoubleFormat::ONE_EIGHTY_BITS);

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_sign(char c) { return c == '+' || c == '-'; }

// The hemisphere letter's character, upper case, or 0 for any other.
char hemisphere(char c) {
    switch (c) {
        case 'N':
        case 'n': return 'N';
        case 'S':
        case 's': return 'S';
        case 'E':
        case 'e': return 'E';
        case 'W':
        case 'w': return 'W';
        default: return 0;
    }
}

bool starts_with(std::string_view text, std::size_t at, std::string_view mark) {
    return text.size() - at >= mark.size() && text.compare(at, mark.size(), mark) == 0;
}

// The length of the mark at `at`, 0 if there is none. Degrees: d, D, the
// degree sign U+00B0, and the two signs that stand for it in station lists,
// the masculine ordinal U+00BA (a keyboard's "o" key) and the ring above
// U+02DA.
std::size_t degree_mark(std::string_view text, std::size_t at) {
    if (at < text.size() && (text[at] == 'd' || text[at] == 'D')) return 1;
    for (const std::string_view sign : {"\u00B0", "\u00BA", "\u02DA"})
        if (starts_with(text, at, sign)) return sign.size();
    return 0;
}
std::size_t minute_mark(std::string_view text, std::size_t at) {
    if (starts_with(text, at, "''")) return 0;  // a second mark
    if (at < text.size() && text[at] == '\'') return 1;
    return starts_with(text, at, "\u2032") ? 3 : 0;
}
std::size_t second_mark(std::string_view text, std::size_t at) {
    if (starts_with(text, at, "''")) return 2;
    if (at < text.size() && text[at] == '"') return 1;
    return starts_with(text, at, "\u2033") ? 3 : 0;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// A letter N, S or W (E is an exponent) right after a digit, a point or a
// mark, or right before a digit or a point: "40N30", "40°N30'".
bool letter_beside_number(std::string_view body) {
    const auto number_end = [](char c) {
        return is_digit(c) || c == '.' || c == ',' || c == ':' || c == '\'' || c == '"' || c == 'd' || c == 'D' ||
               c == '\xB0' || c == '\xBA' || c == '\x9A' ||  // the last bytes of the degree signs
               c == '\xB2' || c == '\xB3';                   // of ′ and ″
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char letter = hemisphere(body[i]);
        if (letter == 0 || letter == 'E') continue;
        if (i > 0 && number_end(body[i - 1])) return true;
        if (i + 1 < body.size() && (is_digit(body[i + 1]) || body[i + 1] == '.')) return true;
    }
    return false;
}

AngleProblem not_a_number(ReadError error, std::string& message) {
    message.assign(read_error_code(error));
    message += ' ';
    message += read_error_text(error);
    return AngleProblem::NotANumber;
}

AngleProblem bad_part(const char* what, std::string& message) {
    message = what;
    return AngleProblem::BadPart;
}

// read_real (or read_double) of the text, with decimal_comma a single ','
// standing for '.'. `text` is at most LONGEST_FIELD bytes.
template <class Format>
ReadError read_plain(std::string_view text, bool decimal_comma, typename Format::Value& value) {
    if (!decimal_comma || text.find(',') == std::string_view::npos) return Format::read(text, value);
    if (text.find(',') != text.rfind(',')) return Format::read(text, value);
    char copy[LONGEST_FIELD];
    for (std::size_t i = 0; i < text.size(); ++i) copy[i] = text[i] == ',' ? '.' : text[i];
    return Format::read(std::string_view(copy, text.size()), value);
}

// One part of degrees, minutes and seconds: digits, and for the last part a
// fraction, as the integer `digits` over 10^`decimals`.
struct Part {
    u128 digits = 0;
    int decimals = 0;
    bool too_long = false;
};

// Reads a part at `at`; false, with `at` unchanged, when no digit is there.
bool read_part(std::string_view text, std::size_t& at, bool decimal_comma, Part& part) {
    std::size_t i = at;
    bool digit_seen = false;
    int whole = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        digit_seen = true;
        if (part.digits == 0 && text[i] == '0') continue;
        if (++whole > WHOLE_DIGITS) {
            part.too_long = true;
            continue;
        }
        part.digits = part.digits * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (i < text.size() && (text[i] == '.' || (decimal_comma && text[i] == ','))) {
        const std::size_t first = ++i;
        std::size_t last = first;  // one past the last nonzero digit
        for (; i < text.size() && is_digit(text[i]); ++i)
            if (text[i] != '0') last = i + 1;
        if (i > first) digit_seen = true;
        if (static_cast<int>(last - first) > FRACTION_DIGITS) {
            part.too_long = true;
        } else {
            for (std::size_t j = first; j < last; ++j)
                part.digits = part.digits * 10 + static_cast<unsigned>(text[j] - '0');
            part.decimals = static_cast<int>(last - first);
        }
    }
    if (!digit_seen) return false;
    at = i;
    return true;
}

// The value nearest numerator / denominator in the format (both nonzero,
// each below 2^104, the quotient far inside the range of normal values),
// ties to even, as its bits.
template <class Format>
typename Format::Bits nearest_bits(u128 numerator, u128 denominator) {
    constexpr int SIGNIFICAND = Format::SIGNIFICAND;
    const auto bit_length = [](u128 v) {
        int n = 0;
        while (v != 0) {
            v >>= 1;
            ++n;
        }
        return n;
    };
    // With numerator x 2^shift / denominator in [2^(p-1), 2^p), p the
    // significand's bits, the quotient is the significand and the remainder
    // decides the rounding. Shifted, neither exceeds 2^(p + 62) < 2^128.
    int shift = SIGNIFICAND - (bit_length(numerator) - bit_length(denominator));
    u128 q = 0;
    u128 r = 0;
    u128 d = 0;
    for (;; --shift) {
        const u128 n = shift >= 0 ? numerator << shift : numerator;
        d = shift >= 0 ? denominator : denominator << -shift;
        q = n / d;
        r = n % d;
        if (q < (u128{1} << SIGNIFICAND)) break;
    }
    const u128 twice = r << 1;
    if (twice > d || (twice == d && (q & 1) != 0)) ++q;
    if (q == (u128{1} << SIGNIFICAND)) {
        q >>= 1;
        --shift;
    }
    using Bits = typename Format::Bits;
    const auto exponent = static_cast<Bits>(SIGNIFICAND - 1 - shift) + Format::BIAS;
    constexpr Bits FRACTION = (Bits{1} << (SIGNIFICAND - 1)) - 1;
    return static_cast<Bits>(exponent << (SIGNIFICAND - 1)) | (static_cast<Bits>(q) & FRACTION);
}

// Degrees, minutes and seconds after the sign. `body` begins with digits;
// false when it is not of this form at all (no degree mark or colon after
// the first number), with the problem in `problem` otherwise.
template <class Format>
bool read_dms(std::string_view body, bool decimal_comma, typename Format::Value& value, AngleProblem& problem,
              std::string& message) {
    std::size_t at = 0;
    Part parts[3];
    int count = 0;
    if (!read_part(body, at, decimal_comma, parts[0])) return false;
    count = 1;
    const bool colons = at < body.size() && body[at] == ':';
    std::size_t mark = degree_mark(body, at);
    if (!colons && mark == 0) return false;
    problem = AngleProblem::BadPart;

    if (colons) {
        while (at < body.size() && body[at] == ':' && count < 3) {
            ++at;
            if (!read_part(body, at, decimal_comma, parts[count])) {
                bad_part(count == 1 ? "no minutes after the colon" : "no seconds after the colon", message);
                return true;
            }
            ++count;
        }
        if (at < body.size()) {
            bad_part(count == 3 ? "something after the seconds" : "something after the minutes", message);
            return true;
        }
    } else {
        at = skip_blanks(body, at + mark);
        if (at < body.size()) {
            if (!read_part(body, at, decimal_comma, parts[1])) {
                bad_part("something after the degrees that is not minutes", message);
                return true;
            }
            if (second_mark(body, at) != 0) {
                bad_part("seconds without minutes", message);
                return true;
            }
            mark = minute_mark(body, at);
            if (mark == 0) {
                bad_part("minutes without a minute mark", message);
                return true;
            }
            count = 2;
            at = skip_blanks(body, at + mark);
        }
        if (count == 2 && at < body.size()) {
            if (!read_part(body, at, decimal_comma, parts[2])) {
                bad_part("something after the minutes that is not seconds", message);
                return true;
            }
            mark = second_mark(body, at);
            if (mark == 0) {
                bad_part("seconds without a second mark", message);
                return true;
            }
            count = 3;
            at = skip_blanks(body, at + mark);
        }
        if (at < body.size()) {
            bad_part("something after the seconds", message);
            return true;
        }
    }

    for (int i = 0; i < count; ++i) {
        if (parts[i].too_long) {
            bad_part("more digits than are read exactly (9 before the point and 18 after)", message);
            return true;
        }
        if (i + 1 < count && parts[i].decimals != 0) {
            bad_part(
                i == 0 ? "degrees with a fraction before the minutes" : "minutes with a fraction before the seconds",
                message);
            return true;
        }
    }
    // A part of 60 or more: digits / 10^decimals >= 60.
    for (int i = 1; i < count; ++i) {
        u128 sixty = 60;
        for (int k = 0; k < parts[i].decimals; ++k) sixty *= 10;
        if (parts[i].digits >= sixty) {
            bad_part(i == 1 ? "minutes of 60 or more" : "seconds of 60 or more", message);
            return true;
        }
    }

    // value = (3600 D + 60 M + S) / 3600, the last part over 10^k.
    constexpr std::uint32_t UNITS[3] = {3600, 60, 1};
    const int k = parts[count - 1].decimals;
    u128 scale = 1;
    for (int i = 0; i < k; ++i) scale *= 10;
    u128 numerator = 0;
    for (int i = 0; i < count; ++i) numerator += parts[i].digits * UNITS[i] * (i + 1 < count ? scale : 1);
    problem = AngleProblem::None;
    value = Format::value(numerator == 0 ? 0 : nearest_bits<Format>(numerator, 3600 * scale));
    return true;
}

// read_angle in either format; `Angled` is Angle or DoubleAngle.
template <class Format, class Angled>
AngleProblem read_angle_in(std::string_view text, bool decimal_comma, Angled& angle, std::string& message) {
    using Value = typename Format::Value;
    using Bits = typename Format::Bits;
    if (text.size() > LONGEST_FIELD) return not_a_number(ReadError::NotANumber, message);

    // A plain number, unless it begins with a hemisphere letter.
    const bool leading_letter = begins_with_hemisphere(text);
    Value value{};
    const ReadError plain_error =
        leading_letter ? ReadError::NotANumber : read_plain<Format>(text, decimal_comma, value);
    if (plain_error == ReadError::None) {
        angle = Angled{value, Axis::Unsaid};
        return AngleProblem::None;
    }
    if (text.find_first_of("0123456789") == std::string_view::npos) return not_a_number(plain_error, message);

    // The letters at the ends, and the body between them.
    std::string_view body = text;
    char letter = 0;
    bool two_letters = false;
    if (leading_letter) {
        letter = hemisphere(body.front());
        body.remove_prefix(1);
        while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    }
    if (!body.empty() && hemisphere(body.back()) != 0) {
        two_letters = letter != 0;
        letter = hemisphere(body.back());
        body.remove_suffix(1);
        while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
    }
    if (!body.empty() && (hemisphere(body.front()) != 0 || hemisphere(body.back()) != 0)) two_letters = true;
    if (two_letters) {
        message = "two hemisphere letters";
        return AngleProblem::BadHemisphere;
    }
    if (letter_beside_number(body)) {
        message = "a hemisphere letter inside the number";
        return AngleProblem::BadHemisphere;
    }
    const bool sign = !body.empty() && is_sign(body.front());
    if (sign && letter != 0) {
        message = "a sign and a hemisphere letter";
        return AngleProblem::BadHemisphere;
    }

    // The body: a number, or degrees, minutes and seconds.
    ReadError body_error = plain_error;
    if (letter != 0) body_error = read_plain<Format>(body, decimal_comma, value);
    if (body_error != ReadError::None) {
        const bool negative = sign && body.front() == '-';
        const std::string_view unsigned_body = sign ? body.substr(1) : body;
        AngleProblem problem = AngleProblem::None;
        // A body of the dialogue's number form beyond the range is a number.
        if (body_error == ReadError::OutOfRange ||
            !read_dms<Format>(unsigned_body, decimal_comma, value, problem, message))
            return not_a_number(body_error, message);
        if (problem != AngleProblem::None) return problem;
        if (negative && Format::bits(value) != 0) value = Format::value(Format::bits(value) ^ Format::SIGN_BIT);
    }
    if (letter == 0) {
        angle = Angled{value, Axis::Unsaid};
        return AngleProblem::None;
    }

    // The hemisphere: its limit, its sign and its axis. The body has no sign,
    // so the value is +0.0 or positive.
    const Bits magnitude = Format::bits(value);
    const bool latitude = letter == 'N' || letter == 'S';
    if (magnitude > (latitude ? Format::NINETY_BITS : Format::ONE_EIGHTY_BITS)) {
        switch (letter) {
            case 'N': message = "beyond 90 degrees north"; break;
            case 'S': message = "beyond 90 degrees south"; break;
            case 'E': message = "beyond 180 degrees east"; break;
            default: message = "beyond 180 degrees west"; break;
        }
        return AngleProblem::BeyondHemisphere;
    }
    if ((letter == 'S' || letter == 'W') && magnitude != 0) value = Format::value(magnitude | Format::SIGN_BIT);
    angle = Angled{value, latitude ? Axis::Latitude : Axis::Longitude};
    return AngleProblem::None;
}

}  // namespace

bool begins_with_hemisphere(std::string_view text) { return !text.empty() && hemisphere(text.front()) != 0; }

AngleProblem read_angle(std::string_view text, bool decimal_comma, Angle& angle, std::string& message) {
    return read_angle_in<SingleFormat>(text, decimal_comma, angle, message);
}

AngleProblem read_angle(std::string_view text, bool decimal_comma, DoubleAngle& angle, std::string& message) {
    return read_angle_in<DoubleFormat>(text, decimal_comma, angle, message);
}

}  // namespace magstation::table
