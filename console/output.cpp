// The output statements: walking a layout, building records, fixed-point
// fields, line control and late line ends.
#include "console/channel.hpp"
#include "console/console.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace magstation {
namespace {

using console_detail::write_piece;
using console_detail::write_unchecked;

constexpr std::size_t BUFFER_SIZE = RECORD_BUFFER_SIZE;

// ---- fixed-point text ----

// The leading digits of the exact decimal value of a finite, non-zero Real:
// |v| = 0.D1 D2 ... x 10^exponent, D1 not 0. Eight digits are kept: at most
// seven take part in a field, and the eighth decides their rounding.
struct LeadingDigits {
    static constexpr int KEPT = 8;
    char digit[KEPT];
    int count;  // 1 to KEPT; fewer than KEPT when the value has no more digits
    int exponent;
};

constexpr std::uint32_t LIMB_BASE = 1'000'000'000;  // nine decimal digits per limb
constexpr int LIMB_DIGITS = 9;
// m x 5^149 (the smallest denormal's scale) has at most 112 digits.
constexpr int MAX_LIMBS = 14;
constexpr std::uint32_t POWERS_OF_FIVE[] = {1,        5,         25,         125,       625,
                                            3125,     15625,     78125,      390625,    1953125,
                                            9765625,  48828125,  244140625,  1220703125};
constexpr int MAX_FIVE_STEP = 13;
constexpr int MAX_TWO_STEP = 30;

// The exact value m x 2^q is the integer N = m x 2^q (q >= 0) or
// N = m x 5^-q with the decimal point -q places from its right (q < 0); N is
// built exactly in base 10^9 and its leading digits read off.
LeadingDigits leading_digits(std::uint32_t m, int q) {
    std::uint32_t limb[MAX_LIMBS] = {m};  // least significant first; m < 2^24 < LIMB_BASE
    int size = 1;
    auto multiply = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size; ++i) {
            std::uint64_t t = std::uint64_t{limb[i]} * factor + carry;
            limb[i] = static_cast<std::uint32_t>(t % LIMB_BASE);
            carry = t / LIMB_BASE;
        }
        while (carry != 0) {
            limb[size++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
            carry /= LIMB_BASE;
        }
    };
    int point_shift = 0;
    if (q >= 0) {
        for (int left = q; left > 0; left -= MAX_TWO_STEP) multiply(std::uint32_t{1} << std::min(left, MAX_TWO_STEP));
    } else {
        point_shift = -q;
        for (int left = point_shift; left > 0; left -= MAX_FIVE_STEP)
            multiply(POWERS_OF_FIVE[std::min(left, MAX_FIVE_STEP)]);
    }

    LeadingDigits result{};
    char top[LIMB_DIGITS];
    int top_count = 0;
    for (std::uint32_t t = limb[size - 1]; t != 0; t /= 10) top[top_count++] = static_cast<char>('0' + t % 10);
    for (int i = top_count - 1; i >= 0 && result.count < LeadingDigits::KEPT; --i) result.digit[result.count++] = top[i];
    for (int l = size - 2; l >= 0 && result.count < LeadingDigits::KEPT; --l) {
        char digits[LIMB_DIGITS];
        std::uint32_t t = limb[l];
        for (int i = LIMB_DIGITS - 1; i >= 0; --i, t /= 10) digits[i] = static_cast<char>('0' + t % 10);
        for (int i = 0; i < LIMB_DIGITS && result.count < LeadingDigits::KEPT; ++i)
            result.digit[result.count++] = digits[i];
    }
    result.exponent = top_count + LIMB_DIGITS * (size - 1) - point_shift;
    return result;
}

// A single-precision value shows at most seven significant digits.
constexpr int MAX_SHOWN_DIGITS = 7;

// The fixed-point text of a Real, described rather than spelled out, since
// its length grows with the decimals: an optional minus sign, the kept
// digits, and zeros wherever a shown position lies beyond them.
struct FixedText {
    const char* marker = nullptr;  // "1#INF", "1#IND" or "1#NAN" for a value that is no finite number
    bool minus = false;
    int exponent = 0;          // e: digits before the point when positive, zeros after it when negative
    std::int64_t shown = 0;    // n = decimals + e, the digits shown
    std::int64_t decimals = 0;
    char kept[MAX_SHOWN_DIGITS + 1] = {};
    int kept_count = 0;  // never more than shown

    std::int64_t length() const {
        if (marker != nullptr) return MARKER_LENGTH;
        return (minus ? 1 : 0) + std::max(exponent, 0) + (exponent == 0 && shown == 0 ? 1 : 0) + 1 + decimals;
    }

    // Hands the text to `sink` as runs: sink.run(bytes, count) and
    // sink.repeat(byte, count).
    template <class Sink>
    void emit(Sink& sink) const {
        if (marker != nullptr) {
            sink.run(marker, MARKER_LENGTH);
            return;
        }
        if (minus) sink.run("-", 1);
        const std::int64_t kept_end = kept_count;
        if (exponent > 0) {
            const std::int64_t from_kept = std::min<std::int64_t>(exponent, kept_end);
            sink.run(kept, static_cast<std::size_t>(from_kept));
            sink.repeat('0', static_cast<std::size_t>(exponent - from_kept));
        }
        if (exponent == 0 && shown == 0) sink.run("0", 1);
        sink.run(".", 1);
        if (exponent < 0) sink.repeat('0', static_cast<std::size_t>(-exponent));
        const std::int64_t start = std::max(exponent, 0);
        if (start < kept_end) sink.run(kept + start, static_cast<std::size_t>(kept_end - start));
        const std::int64_t zeros_from = std::max(start, kept_end);
        if (shown > zeros_from) sink.repeat('0', static_cast<std::size_t>(shown - zeros_from));
    }

    static constexpr std::int64_t MARKER_LENGTH = 5;
};

constexpr std::uint32_t SIGN_BIT = 0x8000'0000u;
constexpr std::uint32_t EXPONENT_MASK = 0x7F80'0000u;
constexpr std::uint32_t FRACTION_MASK = 0x007F'FFFFu;
constexpr std::uint32_t HIDDEN_BIT = 0x0080'0000u;
constexpr std::uint32_t INDEFINITE = 0xFFC0'0000u;  // sign set, exponent all ones, only the top fraction bit
constexpr int EXPONENT_SHIFT = 23;
constexpr int EXPONENT_BIAS_AND_FRACTION = 150;  // a normal value is (fraction | hidden bit) x 2^(exponent - 150)
constexpr int DENORMAL_SCALE = -149;

FixedText fixed_text(Real value, int decimals) {
    FixedText text;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value.bits_value());
    const std::uint32_t exponent_bits = (bits & EXPONENT_MASK) >> EXPONENT_SHIFT;
    std::uint32_t m = bits & FRACTION_MASK;
    if ((bits & EXPONENT_MASK) == EXPONENT_MASK) {
        text.marker = m == 0 ? "1#INF" : bits == INDEFINITE ? "1#IND" : "1#NAN";
        return text;
    }
    text.decimals = std::max(decimals, 0);
    int q = DENORMAL_SCALE;
    if (exponent_bits != 0) {
        m |= HIDDEN_BIT;
        q = static_cast<int>(exponent_bits) - EXPONENT_BIAS_AND_FRACTION;
    }

    // The digits and their exponent; zero of either sign is "0", e = 0, positive.
    LeadingDigits digits{{'0'}, 1, 0};
    const bool zero = m == 0;
    if (!zero) {
        while ((m & 1u) == 0 && q < 0) {  // fewer factors of five to multiply in
            m >>= 1;
            ++q;
        }
        digits = leading_digits(m, q);
    }
    if (digits.exponent < -text.decimals) {  // no digit reaches the field: "." and zeros, no sign
        text.exponent = -std::max(decimals, 0);
        text.shown = 0;
        return text;
    }

    text.exponent = digits.exponent;
    text.shown = text.decimals + digits.exponent;
    const int k = static_cast<int>(std::min<std::int64_t>(text.shown, MAX_SHOWN_DIGITS));
    text.kept_count = std::min(k, digits.count);
    std::memcpy(text.kept, digits.digit, static_cast<std::size_t>(text.kept_count));
    if (digits.count > k && digits.digit[k] >= '5') {
        // Up by one unit in the k-th digit; when the carry runs out of D1 (or
        // there is no digit to carry into), the digits become 1 and k zeros.
        int i = k - 1;
        while (i >= 0 && text.kept[i] == '9') text.kept[i--] = '0';
        if (i >= 0) {
            ++text.kept[i];
        } else {
            text.kept[0] = '1';
            std::memset(text.kept + 1, '0', static_cast<std::size_t>(k));
            text.kept_count = k + 1;
            ++text.exponent;
            ++text.shown;
        }
    }
    // Only the kept digits can be non-zero, and D1 is not 0.
    text.minus = (bits & SIGN_BIT) != 0 && !zero && text.kept_count > 0;
    return text;
}

// ---- records ----

struct LineControl {
    const char* bytes;
    std::size_t count;
};

// What the line-control character of a record writes in its place.
LineControl line_control(char control, bool line_open) {
    switch (control) {
        case '0': return line_open ? LineControl{"\r\n\r\n", 4} : LineControl{"\r\n", 2};
        case '1': return {"\r\n\f\b \r", 6};
        case '+': return {"\r", 1};
        default: return line_open ? LineControl{"\r\n", 2} : LineControl{"", 0};
    }
}

constexpr std::size_t MAX_LINE_CONTROL = 6;

// Writes a record's line-control sequence and the rest of its first piece
// (`piece`, `count` bytes, the line-control character already taken off).
//
// Both are due at the same moment, so they go to standard output in one write
// request: one system call per record. The two parts are judged differently,
// though: the sequence's failures are ignored, the piece's end the statement
// (F6422, F6421), so the joined request decides nothing by itself. When it
// takes every byte, it is the two writes done at once. Otherwise it took a
// prefix (possibly empty: refused or interrupted), and writing goes on from
// exactly that byte as the two separate writes would have gone on:
// - the prefix ends inside the sequence: the rest of the sequence is written
//   unchecked, then the whole piece is written and judged on its own, so a
//   refusal of the joined request is never taken for the piece's;
// - the prefix reaches into the piece: the sequence is complete and the piece
//   partly taken; its rest is written and judged, as write_piece goes on with
//   any partly taken piece.
// A record of one character leaves no piece: its sequence alone is written,
// unchecked. An empty sequence leaves the piece to be written alone.
void write_first_piece(LineControl control, const char* piece, std::size_t count) {
    if (count == 0) {
        write_unchecked(control.bytes, control.count);
        return;
    }
    if (control.count == 0) {
        write_piece(piece, count);
        return;
    }
    char joined[MAX_LINE_CONTROL + BUFFER_SIZE];
    std::memcpy(joined, control.bytes, control.count);
    std::memcpy(joined + control.count, piece, count);
    const std::size_t total = control.count + count;
    const ssize_t written = ::write(STDOUT_FILENO, joined, total);
    const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (taken == total) return;
    if (taken < control.count) {
        write_unchecked(control.bytes + taken, control.count - taken);
        write_piece(piece, count);
    } else {
        write_piece(piece + (taken - control.count), total - taken);
    }
}

// One output statement's record under construction. Trivially destructible:
// a failing write leaves it by a jump.
class RecordBuilder {
public:
    explicit RecordBuilder(ConsoleChannel& channel) : channel_(channel) { channel_.pos = 0; }

    void run(const char* bytes, std::size_t count) {
        if (count == 0) return;
        flush_pending_blanks();
        put(bytes, count);
    }

    void repeat(char byte, std::size_t count) {
        if (count == 0) return;
        flush_pending_blanks();
        put_repeated(byte, count);
    }

    void owe_blanks(std::size_t count) { pending_blanks_ += count; }

    // Ends the current record: an empty one gets one blank (its line-control
    // character), the buffer is written as the last piece, and the line stays
    // open for its line end.
    void end_record() {
        if (record_length_ == 0) run(" ", 1);
        write_buffer();
        channel_.pos = 0;
        channel_.line_open = true;
        channel_.no_advance = false;
        record_length_ = 0;
        pending_blanks_ = 0;
        first_piece_ = true;
    }

private:
    void flush_pending_blanks() {
        const std::size_t blanks = pending_blanks_;
        pending_blanks_ = 0;
        if (blanks > 0) put_repeated(' ', blanks);
    }

    // Room in the buffer, writing its 132 characters as a piece first when it
    // is full and another character is coming.
    std::size_t make_room() {
        if (channel_.pos == RECORD_BUFFER_SIZE) {
            write_buffer();
            channel_.pos = 0;
        }
        return BUFFER_SIZE - static_cast<std::size_t>(channel_.pos);
    }

    void put(const char* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t take = std::min(make_room(), count);
            std::memcpy(channel_.record + channel_.pos, bytes, take);
            advance(take);
            bytes += take;
            count -= take;
        }
    }

    void put_repeated(char byte, std::size_t count) {
        while (count > 0) {
            const std::size_t take = std::min(make_room(), count);
            std::memset(channel_.record + channel_.pos, byte, take);
            advance(take);
            count -= take;
        }
    }

    void advance(std::size_t count) {
        channel_.pos = static_cast<std::int16_t>(channel_.pos + static_cast<std::int16_t>(count));
        record_length_ += count;
    }

    // Writes the buffer as the record's next piece. The first piece of a
    // record begins with its line-control character, unless the previous
    // record left the line open with no advance: then it is shown as it is.
    void write_buffer() {
        const std::size_t count = static_cast<std::size_t>(channel_.pos);
        const bool first = first_piece_;
        first_piece_ = false;
        if (first && !channel_.no_advance) {
            write_first_piece(line_control(channel_.record[0], channel_.line_open), channel_.record + 1, count - 1);
        } else {
            write_piece(channel_.record, count);
        }
    }

    ConsoleChannel& channel_;
    std::size_t record_length_ = 0;
    std::size_t pending_blanks_ = 0;
    bool first_piece_ = true;
};

// Appends a value to the record as its field shows it. A text with a
// fixed-point field or a Real with a text field shows nothing.
void render(RecordBuilder& record, const EditItem& field, const OutputItem& value) {
    if (field.kind == EditKind::TextField) {
        if (value.is_text) record.run(value.text.data(), value.text.size());
        return;
    }
    if (value.is_text) return;
    const std::int64_t width = std::max(field.width, 0);
    const FixedText text = fixed_text(value.real, field.decimals);
    if (text.marker != nullptr) {
        // Never asterisks and no justification: the marker, cut to the width
        // or filled up to it with points.
        record.run(text.marker, static_cast<std::size_t>(std::min(width, FixedText::MARKER_LENGTH)));
        record.repeat('.', static_cast<std::size_t>(std::max<std::int64_t>(width - FixedText::MARKER_LENGTH, 0)));
        return;
    }
    const std::int64_t length = text.length();
    if (length > width) {
        record.repeat('*', static_cast<std::size_t>(width));
        return;
    }
    record.owe_blanks(static_cast<std::size_t>(width - length));
    text.emit(record);
}

ConsoleChannel& output_channel() {
    if (console_detail::console().output == nullptr) open_console();
    return *console_detail::console().output;
}

bool is_field(const EditItem& item) { return item.kind == EditKind::TextField || item.kind == EditKind::FixedField; }

// A bounded sink for fixed_point_text.
struct TextBuffer {
    char* out;
    std::size_t size = 0;

    void run(const char* bytes, std::size_t count) {
        count = std::min(count, FIXED_TEXT_MAX - size);
        std::memcpy(out + size, bytes, count);
        size += count;
    }
    void repeat(char byte, std::size_t count) {
        count = std::min(count, FIXED_TEXT_MAX - size);
        std::memset(out + size, byte, count);
        size += count;
    }
};

}  // namespace

std::size_t fixed_point_text(Real value, int decimals, char* out) {
    TextBuffer buffer{out};
    fixed_text(value, decimals).emit(buffer);
    return buffer.size;
}

void write_formatted(const FormatSpec& layout, std::span<const OutputItem> items) {
    const std::span<const EditItem> layout_items = layout.items;
    const std::size_t end = layout_items.size();
    const std::size_t restart = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        layout.restart_index, 0, static_cast<std::ptrdiff_t>(end)));
    // Values left over when the layout has no field at or after the restart
    // position are dropped rather than walked forever.
    const bool restart_serves = std::any_of(layout_items.begin() + static_cast<std::ptrdiff_t>(restart),
                                            layout_items.end(), is_field);

    RecordBuilder record(output_channel());
    std::size_t next = 0;  // the next item of the layout to walk
    const EditItem* field = nullptr;
    int uses_left = 0;
    for (const OutputItem& value : items) {
        while (uses_left == 0) {
            if (next == end) {
                record.end_record();
                if (!restart_serves) return;
                next = restart;
                continue;
            }
            const EditItem& item = layout_items[next++];
            if (item.kind == EditKind::RecordBreak) {
                record.end_record();
            } else if (is_field(item)) {
                field = &item;
                uses_left = std::max(item.repeat, 1);
            }
        }
        --uses_left;
        render(record, *field, value);
    }

    // After the last value, a field with uses left ends the walk; otherwise it
    // goes on to the next field or the end of the layout, without restarting.
    bool no_advance = false;
    if (uses_left == 0) {
        for (; next < end && !is_field(layout_items[next]); ++next) {
            if (layout_items[next].kind == EditKind::RecordBreak) record.end_record();
            if (layout_items[next].kind == EditKind::NoAdvance) no_advance = true;
        }
    }
    record.end_record();
    if (no_advance) output_channel().no_advance = true;
}

void write_list() {
    RecordBuilder record(output_channel());
    record.end_record();
}

}  // namespace magstation
