// The readers of the two coefficient files: the .shc format (coefficients
// at a list of epochs) and the .COF layout (coefficients at an epoch and
// their yearly rates).
//
// Every number is read exactly, as a decimal, by integer code only: the
// reader touches neither the floating-point units nor their state. Blanks
// are spaces and tabs (and form feeds and vertical tabs); a line ends at
// LF, CR LF or a lone CR; a UTF-8 byte-order mark at the start is skipped;
// blank lines, and lines whose first field begins with #, are skipped in
// both formats.
// A number is an optional sign, digits with an optional point (".5" and
// "5." too) and an optional exponent (e or E, an optional sign and digits);
// anything else is not a number. Every refusal names the line and the
// field.
#include "dated/model_data.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace magstation::detail {
namespace {

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// A file's size and a line's length beyond any coefficient file: the degree
// 200 with 27 epochs is some 11 MiB in lines of some 300 bytes.
constexpr std::size_t MAX_FILE_BYTES = std::size_t{16} << 20;
constexpr std::size_t MAX_LINE_BYTES = 65536;

constexpr std::int64_t MANTISSA_LIMIT = std::int64_t{1} << 53;

constexpr std::array<std::uint64_t, 20> POWERS_OF_TEN = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t p = 1;
    for (std::uint64_t& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

constexpr uint128 power_of_ten(int k) {
    uint128 p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    return p;
}

// ---- numbers ----

enum class NumberFault { None, NotANumber, TooManyDigits, TooFine, TooLarge };

const char* fault_text(NumberFault fault) {
    switch (fault) {
        case NumberFault::None: return "";
        case NumberFault::NotANumber: return "is not a number: a decimal such as -29403.41 or 1.5e3 is expected";
        case NumberFault::TooManyDigits:
            return "has more significant digits than are kept exactly (an integer of them below 2^53, "
                   "15 or 16 digits)";
        case NumberFault::TooFine: return "has a digit below 10^-20, finer than any coefficient file needs";
        case NumberFault::TooLarge:
            return "exceeds 10^9 in magnitude: no main field comes near 10^9 nT, and the error bounds of the "
                   "evaluation assume none does";
    }
    return "";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of bits of x: 0 for 0, else floor(log2 x) + 1.
int bit_length(std::uint64_t x) { return static_cast<int>(std::bit_width(x)); }

// The magnitude of d, scaled by 10^-MIN_DECIMAL_EXPONENT: exact for any
// Decimal within the reader's bounds.
int128 scaled(Decimal d) {
    return static_cast<int128>(d.mantissa) * static_cast<int128>(power_of_ten(d.exponent - MIN_DECIMAL_EXPONENT));
}

// 10^9, scaled.
constexpr auto BOUND_SCALED = static_cast<int128>(power_of_ten(MAX_DECIMAL_POWER - MIN_DECIMAL_EXPONENT));

// Whether |d| > 10^9, for a Decimal with exponent >= MIN_DECIMAL_EXPONENT.
bool exceeds_bound(Decimal d) {
    if (d.mantissa == 0) return false;
    std::uint64_t m = static_cast<std::uint64_t>(d.mantissa < 0 ? -d.mantissa : d.mantissa);
    int digits = 1;
    while (m >= 10) {
        m /= 10;
        ++digits;
    }
    // 10^(exponent + digits - 1) <= |d| < 10^(exponent + digits)
    const int top = d.exponent + digits - 1;
    if (top != MAX_DECIMAL_POWER) return top > MAX_DECIMAL_POWER;
    return !(d.mantissa == 1 || d.mantissa == -1);  // exactly 10^9, or more
}

// Reads a whole field as a decimal, in the reader's form (model_data.hpp).
NumberFault read_decimal(std::string_view field, Decimal& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    std::int64_t mantissa = 0;
    std::int64_t exponent = 0;  // of the digits read so far, with the trailing zeros not yet in the mantissa
    std::int64_t zeros = 0;     // zeros read after the last nonzero digit, not yet in the mantissa
    bool digits = false, point = false, too_many = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(c)) break;
        digits = true;
        if (point) --exponent;
        if (c == '0') {
            if (mantissa != 0) ++zeros;
            continue;
        }
        for (; zeros >= 0 && !too_many; --zeros) {
            if (mantissa > (MANTISSA_LIMIT - 1) / 10) too_many = true;
            mantissa *= 10;
        }
        zeros = 0;
        mantissa += c - '0';
        if (mantissa >= MANTISSA_LIMIT) too_many = true;
        if (too_many) mantissa = 1;  // keeps reading the rest of the field, whose form still counts
    }
    if (!digits) return NumberFault::NotANumber;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        ++i;
        bool negative_power = false;
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative_power = field[i++] == '-';
        if (i == field.size()) return NumberFault::NotANumber;
        std::int64_t power = 0;
        for (; i < field.size() && is_digit(field[i]); ++i)
            power = std::min<std::int64_t>(power * 10 + (field[i] - '0'), 1'000'000);
        if (i < field.size()) return NumberFault::NotANumber;
        exponent += negative_power ? -power : power;
    }
    if (i < field.size()) return NumberFault::NotANumber;
    if (too_many) return NumberFault::TooManyDigits;
    if (mantissa == 0) {
        out = {};
        return NumberFault::None;
    }
    exponent += zeros;
    if (exponent < MIN_DECIMAL_EXPONENT) return NumberFault::TooFine;
    if (exponent > 100) return NumberFault::TooLarge;
    Decimal d{negative ? -mantissa : mantissa, static_cast<int>(exponent)};
    if (exceeds_bound(d)) return NumberFault::TooLarge;
    // An integer is kept as one: at most 10^9, it fits.
    for (; d.exponent > 0; --d.exponent) d.mantissa *= 10;
    out = d;
    return NumberFault::None;
}

// Reads a whole field as an integer: an optional sign and digits. Values
// beyond +-10^9 become +-10^9, which no limit of the reader reaches.
bool read_integer(std::string_view field, std::int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    if (i == field.size()) return false;
    std::int64_t value = 0;
    for (; i < field.size(); ++i) {
        if (!is_digit(field[i])) return false;
        value = std::min<std::int64_t>(value * 10 + (field[i] - '0'), 1'000'000'000);
    }
    out = negative ? -value : value;
    return true;
}

// A scaled value as a Decimal in the reader's form; false when its
// mantissa would not be below 2^53.
bool to_decimal(int128 value, Decimal& out) {
    if (value == 0) {
        out = {};
        return true;
    }
    int exponent = MIN_DECIMAL_EXPONENT;
    while (exponent < 0 && value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    if (value >= MANTISSA_LIMIT || value <= -MANTISSA_LIMIT) return false;
    out = {static_cast<std::int64_t>(value), exponent};
    return true;
}

// The double nearest to d (ties to even), built from integers: for a
// Decimal within the reader's bounds, a normal double.
double nearest_double(Decimal d) {
    if (d.mantissa == 0) return 0.0;
    const bool negative = d.mantissa < 0;
    const auto m = static_cast<std::uint64_t>(negative ? -d.mantissa : d.mantissa);
    uint128 quotient = 0;
    int shift = 0;  // d = (quotient + rest) * 2^-shift
    bool rest = false;
    if (d.exponent >= 0) {
        quotient = static_cast<uint128>(m) * POWERS_OF_TEN[static_cast<std::size_t>(d.exponent)];
    } else {
        const uint128 divisor = power_of_ten(-d.exponent);
        shift = 127 - bit_length(m);
        const uint128 numerator = static_cast<uint128>(m) << shift;
        quotient = numerator / divisor;
        rest = numerator % divisor != 0;
    }
    const auto high = static_cast<std::uint64_t>(quotient >> 64);
    const int width = high != 0 ? 64 + bit_length(high) : bit_length(static_cast<std::uint64_t>(quotient));
    int dropped = std::max(width - 53, 0);
    std::uint64_t kept = static_cast<std::uint64_t>(quotient >> dropped);
    if (dropped > 0) {
        const uint128 below = quotient & ((static_cast<uint128>(1) << dropped) - 1);
        const uint128 half = static_cast<uint128>(1) << (dropped - 1);
        if (below > half || (below == half && (rest || (kept & 1) != 0))) ++kept;
        if (kept == std::uint64_t{1} << 53) {
            kept >>= 1;
            ++dropped;
        }
    }
    // kept * 2^(dropped - shift), kept below 2^53; a normal double
    const int top = bit_length(kept) - 1;
    const int binary_exponent = dropped - shift + top;
    const std::uint64_t fraction = (kept << (52 - top)) & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t bits =
        (negative ? std::uint64_t{1} << 63 : 0) | (static_cast<std::uint64_t>(binary_exponent + 1023) << 52) | fraction;
    return std::bit_cast<double>(bits);
}

// ---- lines and fields ----

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
    }
    // The next line, without its line end; false at the end of the text.
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        const std::size_t end = std::min(text_.find_first_of("\r\n", position_), text_.size());
        line = text_.substr(position_, end - position_);
        ended_ = end < text_.size();
        position_ = end;
        if (ended_) position_ += text_.substr(end).starts_with("\r\n") ? 2 : 1;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }
    // Whether the line last returned ended with a line end.
    bool ended() const { return ended_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t number_ = 0;
    bool ended_ = false;
};

void split(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
}

// A field as a message quotes it: at most 32 bytes, others shown as \xNN.
std::string quoted(std::string_view field) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string q = "\"";
    const std::size_t shown = std::min<std::size_t>(field.size(), 32);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c < 0x7F) {
            q += static_cast<char>(c);
        } else {
            q += "\\x";
            q += HEX[c >> 4];
            q += HEX[c & 15];
        }
    }
    if (shown < field.size()) q += "...";
    return q + "\"";
}

// An exact scaled value as a decimal text, for messages.
std::string decimal_text(int128 value) {
    const bool negative = value < 0;
    auto magnitude = static_cast<uint128>(negative ? -value : value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    const auto places = static_cast<std::size_t>(-MIN_DECIMAL_EXPONENT);
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits += '0';
    return (negative ? "-" : "") + digits;
}
std::string decimal_text(Decimal d) { return decimal_text(scaled(d)); }

std::string numbers(std::size_t count) { return std::to_string(count) + (count == 1 ? " number" : " numbers"); }

std::string coefficient_name(bool h, std::int64_t n, std::int64_t m) {
    return std::string(h ? "h(" : "g(") + std::to_string(n) + "," + std::to_string(m) + ")";
}

// ---- the reader ----

class Reader {
public:
    Reader(std::string_view path, std::string_view text, std::string& error)
        : path_(path), text_(text), lines_(text), error_(error) {}

    bool read(ModelData& model);

private:
    enum class Format { Shc, Cof };

    bool read_shc(ModelData& model);
    bool read_cof(ModelData& model);

    // The next line that is neither blank nor a comment, split into
    // fields_; false at the end of the text or on a refused line.
    bool next_fields();

    // Whether the text holds nothing but blanks, line ends and a byte-order
    // mark.
    bool blank_text() const {
        const std::string_view rest = text_.starts_with("\xEF\xBB\xBF") ? text_.substr(3) : text_;
        return rest.find_first_not_of(" \t\f\v\r\n") == std::string_view::npos;
    }

    bool fail(std::string reason) {
        error_ = std::string(path_) + ":" + std::to_string(lines_.number()) + ": " + reason;
        return false;
    }
    bool fail_at(std::size_t line, std::string reason) {
        error_ = std::string(path_) + ":" + std::to_string(line) + ": " + reason;
        return false;
    }
    bool fail_file(std::string reason) {
        error_ = std::string(path_) + ": " + reason;
        return false;
    }
    // The field as a decimal, or a refusal naming it as `what`: a text, or
    // a function that makes it, called only for the refusal.
    template <class What>
    bool decimal(std::string_view field, const What& what, Decimal& out) {
        const NumberFault fault = read_decimal(field, out);
        if (fault == NumberFault::None) return true;
        if constexpr (std::is_invocable_v<What>) {
            return fail(quoted(field) + ", " + what() + ", " + fault_text(fault));
        } else {
            return fail(quoted(field) + ", " + std::string(what) + ", " + fault_text(fault));
        }
    }
    bool integer(std::string_view field, const char* what, std::int64_t& out) {
        if (read_integer(field, out)) return true;
        return fail(quoted(field) + ", " + what + ", is not an integer");
    }

    std::string_view path_;
    std::string_view text_;
    Lines lines_;
    std::string& error_;
    std::vector<std::string_view> fields_;
    bool line_fault_ = false;    // next_fields refused a line
    bool last_ended_ = true;     // the last line that held fields ended with a line end
    std::size_t last_line_ = 0;  // and its number
};

bool Reader::next_fields() {
    std::string_view line;
    while (lines_.next(line)) {
        if (line.size() > MAX_LINE_BYTES) {
            line_fault_ = true;
            return fail("a line of " + std::to_string(line.size()) + " bytes, longer than the " +
                        std::to_string(MAX_LINE_BYTES) + " a coefficient file's line may have");
        }
        split(line, fields_);
        if (fields_.empty() || fields_[0].starts_with('#')) continue;
        last_ended_ = lines_.ended();
        last_line_ = lines_.number();
        return true;
    }
    return false;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

bool Reader::read(ModelData& model) {
    if (text_.size() > MAX_FILE_BYTES) {
        return fail_file(std::to_string(text_.size()) + " bytes, more than the 16 MiB a coefficient file may have");
    }
    std::optional<Format> format;
    if (ends_with_ignoring_case(path_, ".shc")) format = Format::Shc;
    if (ends_with_ignoring_case(path_, ".cof")) format = Format::Cof;
    // Else told by the first line that is neither blank nor a comment: seven
    // numbers for a .shc header, an epoch and a name for a .COF header. A
    // file of comments or blanks only, or with a line too long, is read as
    // a .shc file, whose reader says what is wrong with it.
    Lines look(text_);
    std::vector<std::string_view> fields;
    std::string_view line;
    while (!format && look.next(line) && line.size() <= MAX_LINE_BYTES) {
        split(line, fields);
        if (fields.empty() || fields[0].starts_with('#')) continue;
        Decimal d;
        const auto number = [&](std::string_view f) { return read_decimal(f, d) != NumberFault::NotANumber; };
        if (fields.size() == 7 && std::all_of(fields.begin(), fields.end(), number)) format = Format::Shc;
        if (fields.size() >= 2 && number(fields[0]) && !number(fields[1])) format = Format::Cof;
        if (format) break;
        error_ = std::string(path_) + ":" + std::to_string(look.number()) +
                 ": neither a .shc header (nmin nmax ntimes spline_order nstep start end) nor a .COF header "
                 "(epoch name date), and the file's name ends in neither .shc nor .COF";
        return false;
    }
    ModelData read;
    read.name = std::string(path_);
    if (!(format == Format::Cof ? read_cof(read) : read_shc(read))) return false;
    model = std::move(read);
    return true;
}

// ---- .shc ----

bool Reader::read_shc(ModelData& model) {
    if (!next_fields()) {
        if (line_fault_) return false;
        return fail_file(blank_text()
                             ? "the file is empty"
                             : "no header line (nmin nmax ntimes spline_order nstep start end), only comments");
    }
    if (fields_.size() != 7) {
        return fail("the header has " + std::to_string(fields_.size()) +
                    " fields where its 7 are expected: nmin nmax ntimes spline_order nstep start end");
    }
    std::int64_t nmin = 0, nmax = 0, ntimes = 0, order = 0, step = 0;
    if (!integer(fields_[0], "the header's nmin", nmin) || !integer(fields_[1], "the header's nmax", nmax) ||
        !integer(fields_[2], "the header's ntimes", ntimes) ||
        !integer(fields_[3], "the header's spline order", order) || !integer(fields_[4], "the header's nstep", step)) {
        return false;
    }
    Decimal start, end;
    if (!decimal(fields_[5], "the header's start", start) || !decimal(fields_[6], "the header's end", end)) {
        return false;
    }
    if (nmin != 1) return fail("nmin is " + std::to_string(nmin) + ": a model's coefficients must begin at degree 1");
    if (nmax < 1 || nmax > MAX_DEGREE) {
        return fail("nmax is " + std::to_string(nmax) + ": the degree must be 1 ... " + std::to_string(MAX_DEGREE));
    }
    if (order != 2) {
        return fail("the spline order is " + std::to_string(order) +
                    ": only order 2, linear between the epochs, is read");
    }
    if (ntimes < 2) {
        return fail("ntimes is " + std::to_string(ntimes) +
                    ": a model linear between its epochs needs 2 or more of them");
    }
    if (step < 1) return fail("nstep is " + std::to_string(step) + ": a positive integer is expected");
    const std::size_t header_line = lines_.number();

    // The epochs.
    if (!next_fields()) {
        if (line_fault_) return false;
        return fail_file("no line of epochs after the header (line " + std::to_string(header_line) + ")");
    }
    if (fields_.size() != static_cast<std::size_t>(ntimes)) {
        return fail("the line of epochs has " + std::to_string(fields_.size()) + " where the header announces " +
                    std::to_string(ntimes));
    }
    std::vector<Decimal> epochs(static_cast<std::size_t>(ntimes));
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        if (!decimal(fields_[i], "epoch " + std::to_string(i + 1), epochs[i])) return false;
        if (i > 0 && scaled(epochs[i]) <= scaled(epochs[i - 1])) {
            return fail("epoch " + std::to_string(i + 1) + ", " + decimal_text(epochs[i]) + ", is not after " +
                        decimal_text(epochs[i - 1]) + ": the epochs must increase");
        }
    }
    if (!(epochs.front() == start)) {
        return fail_at(header_line, "the header's start " + decimal_text(start) + " is not the first epoch, " +
                                        decimal_text(epochs.front()));
    }
    if (!(epochs.back() == end)) {
        return fail_at(header_line, "the header's end " + decimal_text(end) + " is not the last epoch, " +
                                        decimal_text(epochs.back()));
    }

    const std::size_t epochs_line = lines_.number();

    // The rows: g and h of (n, m) at index coefficient_index(n, m) of the
    // table of their lines and of their values.
    const std::size_t count = coefficient_count(static_cast<int>(nmax));
    const auto times = static_cast<std::size_t>(ntimes);
    std::vector<std::size_t> line_of(2 * count, 0);  // g's, then h's
    std::vector<Decimal> values;                     // a row's values after another's, in the order read
    std::vector<std::size_t> order_read;             // the slot (of line_of) of each row read
    while (next_fields()) {
        const std::size_t expected = times + 2;
        if (fields_.size() != expected) {
            return fail(std::string(fields_.size() < expected ? "a short row" : "a long row") + ": " +
                        numbers(fields_.size()) + " where n, m and the " + std::to_string(times) +
                        " values of the epochs are expected (" + std::to_string(expected) + ")");
        }
        std::int64_t n = 0, m = 0;
        if (!integer(fields_[0], "n", n) || !integer(fields_[1], "m", m)) return false;
        if (n < 1) return fail("n is " + std::to_string(n) + ": degrees begin at 1");
        if (n > nmax) return fail("n is " + std::to_string(n) + ", over the header's nmax " + std::to_string(nmax));
        const bool h = m < 0;
        const std::int64_t order_m = h ? -m : m;
        if (order_m > n) {
            return fail(std::string(h ? "|m| is " : "m is ") + std::to_string(order_m) + ", over n " +
                        std::to_string(n));
        }
        const std::string name = coefficient_name(h, n, order_m);
        const std::size_t slot = (h ? count : 0) + coefficient_index(static_cast<int>(n), static_cast<int>(order_m));
        if (line_of[slot] != 0) {
            return fail("a second row of " + name + ": its first is line " + std::to_string(line_of[slot]));
        }
        line_of[slot] = lines_.number();
        for (std::size_t i = 0; i < times; ++i) {
            Decimal v;
            const auto what = [&] { return "the value of " + name + " at " + decimal_text(epochs[i]); };
            if (!decimal(fields_[i + 2], what, v)) return false;
            values.push_back(v);
        }
        order_read.push_back(slot);
    }
    if (line_fault_) return false;
    if (order_read.empty())
        return fail_file("no coefficients after the epochs (line " + std::to_string(epochs_line) + ")");
    for (std::int64_t n = 1; n <= nmax; ++n) {
        for (std::int64_t m = -n; m <= n; ++m) {
            const bool h = m < 0;
            const std::size_t slot =
                (h ? count : 0) + coefficient_index(static_cast<int>(n), static_cast<int>(h ? -m : m));
            if (line_of[slot] == 0) {
                return fail_file("no row of " + coefficient_name(h, n, h ? -m : m) + " (n " + std::to_string(n) +
                                 ", m " + std::to_string(m) +
                                 "): the file is incomplete or truncated; every g(n,m) and h(n,m) up to nmax " +
                                 std::to_string(nmax) + " needs its row");
            }
        }
    }
    if (!last_ended_) {
        return fail_at(last_line_,
                       "the last row has no line end: the file seems truncated (a complete .shc file "
                       "ends its last line)");
    }

    model.kind = ModelData::Kind::Epochs;
    model.degree = static_cast<int>(nmax);
    model.sets.assign(times, Coefficients{std::vector<Decimal>(count), std::vector<Decimal>(count)});
    for (std::size_t r = 0; r < order_read.size(); ++r) {
        const std::size_t slot = order_read[r];
        for (std::size_t i = 0; i < times; ++i) {
            Coefficients& set = model.sets[i];
            (slot < count ? set.g[slot] : set.h[slot - count]) = values[r * times + i];
        }
    }
    // The dipole frame of every date needs g(1,0) nonzero.
    const std::size_t g10_line = line_of[coefficient_index(1, 0)];
    for (std::size_t i = 0; i < times; ++i) {
        const Decimal g10 = model.sets[i].g[0];
        if (g10.mantissa == 0) {
            return fail_at(g10_line, "g(1,0) vanishes at " + decimal_text(epochs[i]) +
                                         ": the dipole frame of a date needs it nonzero");
        }
        if (i > 0 && (g10.mantissa < 0) != (model.sets[i - 1].g[0].mantissa < 0)) {
            return fail_at(g10_line, "g(1,0) vanishes between " + decimal_text(epochs[i - 1]) + " and " +
                                         decimal_text(epochs[i]) + ", where it changes sign (" +
                                         decimal_text(model.sets[i - 1].g[0]) + " to " + decimal_text(g10) +
                                         "): the dipole frame of a date needs it nonzero");
        }
    }
    model.epochs = std::move(epochs);
    model.first_year = nearest_double(model.epochs.front());
    model.last_year = nearest_double(model.epochs.back());
    return true;
}

// ---- .COF ----

bool is_closing_line(const std::vector<std::string_view>& fields) {
    return fields.size() == 1 && fields[0].find_first_not_of('9') == std::string_view::npos;
}

bool Reader::read_cof(ModelData& model) {
    if (!next_fields()) {
        if (line_fault_) return false;
        return fail_file(blank_text() ? "the file is empty" : "no header line (epoch name date), only comments");
    }
    Decimal epoch;
    if (!decimal(fields_[0], "the header's epoch", epoch)) return false;
    if (fields_.size() < 2) return fail("the header has its epoch only, where epoch, model name and date are expected");
    if (Decimal d; read_decimal(fields_[1], d) != NumberFault::NotANumber) {
        return fail("the header's second field, " + quoted(fields_[1]) +
                    ", is a number where the model's name is expected (epoch name date): is the header missing?");
    }
    Decimal end;
    if (!to_decimal(scaled(epoch) + 5 * scaled(Decimal{1, 0}), end)) {
        return fail("the epoch " + decimal_text(epoch) +
                    " has too many digits for five years after it, the end "
                    "of the model, to be kept exactly");
    }
    const std::size_t header_line = lines_.number();

    struct Row {
        int n, m;
        std::array<Decimal, 4> values;  // g, h, g', h'
    };
    std::vector<Row> rows;
    std::vector<std::size_t> line_of(coefficient_count(MAX_DEGREE), 0);
    static constexpr const char* WHAT[4] = {"g", "h", "the rate of g", "the rate of h"};
    int degree = 0;
    bool closed = false;
    while (next_fields()) {
        if (is_closing_line(fields_)) {
            closed = true;
            break;
        }
        if (fields_.size() != 6) {
            return fail(std::string(fields_.size() < 6 ? "a short row" : "a long row") + ": " +
                        numbers(fields_.size()) + " where n m g h g' h' are expected (6)");
        }
        std::int64_t n = 0, m = 0;
        if (!integer(fields_[0], "n", n) || !integer(fields_[1], "m", m)) return false;
        if (n < 1) return fail("n is " + std::to_string(n) + ": degrees begin at 1");
        if (n > MAX_DEGREE) {
            return fail("n is " + std::to_string(n) + ", over the largest degree read, " + std::to_string(MAX_DEGREE));
        }
        if (m < 0) return fail("m is " + std::to_string(m) + ": a .COF row's m is 0 ... n");
        if (m > n) return fail("m is " + std::to_string(m) + ", over n " + std::to_string(n));
        const std::size_t index = coefficient_index(static_cast<int>(n), static_cast<int>(m));
        const std::string suffix = "(" + std::to_string(n) + "," + std::to_string(m) + ")";
        if (line_of[index] != 0) {
            return fail("a second row of (n, m) = " + suffix + ": its first is line " + std::to_string(line_of[index]));
        }
        line_of[index] = lines_.number();
        Row row{static_cast<int>(n), static_cast<int>(m), {}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto what = [&] { return WHAT[i] + suffix; };
            if (!decimal(fields_[i + 2], what, row.values[i])) return false;
        }
        if (m == 0 && (row.values[1].mantissa != 0 || row.values[3].mantissa != 0)) {
            return fail("h" + suffix + " or its rate is not 0: h(n,0) has no meaning, and its row holds 0 for both");
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const int128 at_end = scaled(row.values[i]) + 5 * scaled(row.values[i + 2]);
            if (at_end > BOUND_SCALED || at_end < -BOUND_SCALED) {
                return fail(std::string(i == 0 ? "g" : "h") + suffix + " reaches " + decimal_text(at_end) + " at " +
                            decimal_text(end) + ", five years after the epoch, and " +
                            fault_text(NumberFault::TooLarge));
            }
        }
        degree = std::max(degree, row.n);
        rows.push_back(row);
    }
    if (line_fault_) return false;
    if (!closed) {
        if (rows.empty())
            return fail_file("no coefficients after the header (line " + std::to_string(header_line) + ")");
        return fail_file("no closing line of 9s after the last row (line " + std::to_string(last_line_) +
                         "): the file is truncated");
    }
    if (rows.empty()) return fail("no coefficients before the closing line of 9s");
    // After the closing line, only more of them.
    while (next_fields()) {
        if (!is_closing_line(fields_)) return fail("a line after the closing line of 9s");
    }
    if (line_fault_) return false;
    for (int n = 1; n <= degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            if (line_of[coefficient_index(n, m)] == 0) {
                return fail_file("no row of (n, m) = (" + std::to_string(n) + "," + std::to_string(m) +
                                 "), below the file's degree " + std::to_string(degree) +
                                 ": the file is incomplete; every (n, m) up to the degree needs its row");
            }
        }
    }

    const std::size_t count = coefficient_count(degree);
    model.kind = ModelData::Kind::SecularVariation;
    model.degree = degree;
    model.sets.assign(2, Coefficients{std::vector<Decimal>(count), std::vector<Decimal>(count)});
    for (const Row& row : rows) {
        const std::size_t index = coefficient_index(row.n, row.m);
        model.sets[0].g[index] = row.values[0];
        model.sets[0].h[index] = row.values[1];
        model.sets[1].g[index] = row.values[2];
        model.sets[1].h[index] = row.values[3];
    }
    const Decimal g10 = model.sets[0].g[0];
    const int128 g10_end = scaled(g10) + 5 * scaled(model.sets[1].g[0]);
    const std::size_t g10_line = line_of[0];
    if (g10.mantissa == 0) {
        return fail_at(g10_line, "g(1,0) vanishes at the epoch " + decimal_text(epoch) +
                                     ": the dipole frame of a date needs it nonzero");
    }
    if (g10_end == 0) {
        return fail_at(g10_line, "g(1,0) vanishes at " + decimal_text(end) +
                                     ", five years after the epoch: the dipole frame of a date needs it nonzero");
    }
    if ((g10_end < 0) != (g10.mantissa < 0)) {
        return fail_at(g10_line, "g(1,0) vanishes between " + decimal_text(epoch) + " and " + decimal_text(end) +
                                     ", where it changes sign (" + decimal_text(g10) + " to " + decimal_text(g10_end) +
                                     "): the dipole frame of a date needs it nonzero");
    }
    model.epochs = {epoch};
    model.first_year = nearest_double(epoch);
    model.last_year = nearest_double(end);
    return true;
}

}  // namespace

bool read_coefficients(std::string_view path, std::string_view text, ModelData& model, std::string& error) {
    return Reader(path, text, error).read(model);
}

}  // namespace magstation::detail
