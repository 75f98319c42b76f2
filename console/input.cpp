// The input statements: read requests on standard input, the end of an input
// line, free-form values for Reals and text fields for text variables.
#include "console/channel.hpp"
#include "console/console.hpp"
#include "console/reports.hpp"

#include "magstation/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace magstation {
namespace {

using console_detail::console;

const char* const READ_STATEMENT = ": READ(";

constexpr int CTRL_Z = 26;
constexpr int NUL = 0;
constexpr int LF = 10;
constexpr int CR = 13;
constexpr int TAB = 9;
constexpr int BLANK = ' ';
constexpr int APOSTROPHE = '\'';

// An input error ends the run. On a terminal, what was typed and not yet
// read (the rest of a line too long for the buffer, lines typed ahead) would
// be left for whatever reads the terminal next, and a shell would run it as
// commands; it is discarded first. Only the foreground job touches the queue
// (in the background the flush would stop the program); the report and the
// status are the same either way.
void discard_typed_input() {
    if (!console().input_is_terminal) return;
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    (void)tcflush(STDIN_FILENO, TCIFLUSH);
}

[[noreturn]] void fail(const ConsoleChannel& channel, std::uint16_t number) {
    discard_typed_input();
    raise_io_error({number, READ_STATEMENT, channel.name});
}
[[noreturn]] void fail(const ConsoleChannel& channel, IoError error) {
    fail(channel, static_cast<std::uint16_t>(error));
}
[[noreturn]] void fail(const ConsoleChannel& channel, ReadError error) {
    fail(channel, static_cast<std::uint16_t>(error));
}

ConsoleChannel& input_channel() {
    if (console().input == nullptr) open_console();
    return *console().input;
}

bool is_line_end(int c) { return c == CR || c == LF; }

// ---- read requests ----

// One read request of up to RECORD_BUFFER_SIZE bytes, appended to the
// `count` bytes already in `record`. A terminal answers it with one line. A
// pipe may answer with less than it holds, so there the request goes on until
// the block is full, the data ends with a line end, or the input ends: a line
// is never cut by the way the writer happened to hand it over, and a writer
// that waits for the answer to its line is not kept waiting. Returns false
// when a read failed.
bool read_request(char* record, int& count, bool terminal) {
    while (count < RECORD_BUFFER_SIZE) {
        const ssize_t n = ::read(STDIN_FILENO, record + count, static_cast<std::size_t>(RECORD_BUFFER_SIZE - count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        count += static_cast<int>(n);
        if (terminal || record[count - 1] == LF) break;
    }
    return true;
}

bool is_end_mark(char c) { return c == CTRL_Z || c == NUL; }

// Takes a new block of input into the buffer and returns its first byte.
int refill(ConsoleChannel& channel) {
    char* const record = channel.record;
    const bool terminal = console().input_is_terminal;

    int count = channel.held;
    std::memcpy(record, channel.held_bytes, static_cast<std::size_t>(count));
    channel.held = 0;
    if (!read_request(record, count, terminal)) fail(channel, IoError::ReadFailed);

    // Trailing Ctrl-Z and NUL bytes are not taken: the read position moves
    // back over them, or where it cannot, they are kept for the next request.
    int data = count;
    while (data > 0 && is_end_mark(record[data - 1])) --data;
    if (data < count) {
        const int trailing = count - data;
        if (::lseek(STDIN_FILENO, -static_cast<off_t>(trailing), SEEK_CUR) < 0) {
            std::memcpy(channel.held_bytes, record + data, static_cast<std::size_t>(trailing));
            channel.held = static_cast<std::int16_t>(trailing);
        }
    }

    channel.pos = 0;
    channel.last = static_cast<std::int16_t>(data - 1);
    if (data == 0) {
        channel.at_end = true;
        fail(channel, IoError::EndOfInput);
    }
    const bool line_end = record[data - 1] == LF;
    if (data < RECORD_BUFFER_SIZE && !line_end) {  // a last line without its line end gets one
        record[data] = LF;
        channel.last = static_cast<std::int16_t>(data);
    }
    if (data == RECORD_BUFFER_SIZE && !line_end && terminal) fail(channel, IoError::LineTooLong);
    if (data >= 3 && record[data - 3] == CTRL_Z) {  // Ctrl-Z typed before the line end
        channel.at_end = true;
        fail(channel, IoError::EndOfInput);
    }
    channel.pos = 1;
    return static_cast<unsigned char>(record[0]);
}

int take(ConsoleChannel& channel) {
    if (channel.pos > channel.last) return refill(channel);
    return static_cast<unsigned char>(channel.record[channel.pos++]);
}

void put_back(ConsoleChannel& channel) { --channel.pos; }

// Finishes the current input line. A terminal's line is discarded whole (a
// statement that took nothing from it first reads one); from a file or pipe
// the bytes up to and including the next line feed are taken.
void end_record(ConsoleChannel& channel) {
    if (console().input_is_terminal) {
        if (channel.pos == 0 && channel.last == -1) (void)refill(channel);
        channel.last = -1;
        channel.pos = 0;
    } else {
        while (take(channel) != LF) {}
    }
    channel.line_open = false;
}

// On the shared channel a read after output starts on a fresh line with an
// empty buffer; the user types on the prompt's line when it was left open
// with no advance.
void start_statement(ConsoleChannel& channel) {
    if (!console().shared || !channel.line_open) return;
    if (!channel.no_advance) console_detail::write_unchecked("\r\n", 2);
    channel.no_advance = false;
    channel.last = -1;
}

// ---- free-form values ----

constexpr std::size_t VALUE_TEXT_SIZE = 260;

enum class ValueMode : std::uint8_t { Plain, Quoted, Parenthesized };

// The state of one free-form statement.
struct ValueScanner {
    char last_separator = ',';         // what ended the previous value
    std::uint16_t repeats_left = 0;    // further variables that take value_text again
    char value_text[VALUE_TEXT_SIZE];  // the characters of the value being read
    std::size_t value_length = 0;
    ValueMode mode = ValueMode::Plain;
    bool line_ended = false;  // a line end ended the last value: the line is finished

    void append(int c) {
        if (value_length < VALUE_TEXT_SIZE) value_text[value_length++] = static_cast<char>(c);
    }
    std::string_view text() const { return {value_text, value_length}; }
};

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return 99;
}

// Reads a repeat factor: an optional sign, then decimal digits, or
// base#digits with a base of 2 to 36 (empty or 0 meaning 16). Returns
// nothing, or the error.
std::optional<IoError> read_repeat_factor(std::string_view text, std::int64_t& value) {
    constexpr std::uint64_t DECIMAL_LIMIT = 0x7FFF'FFFF;  // 31 bits
    constexpr std::uint64_t BASED_LIMIT = 0xFFFF'FFFF;    // 32 bits
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    std::uint64_t base = 10;
    std::uint64_t limit = DECIMAL_LIMIT;
    bool based = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '#') {
            if (based) return IoError::SecondBaseMark;
            base = magnitude == 0 ? 16 : magnitude;
            if (base < 2 || base > 36) return IoError::BaseOutOfRange;
            based = true;
            magnitude = 0;
            limit = BASED_LIMIT;
            continue;
        }
        const auto digit = static_cast<std::uint64_t>(digit_value(text[i]));
        if (digit >= base) return IoError::RepeatCharacter;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return IoError::RepeatTooLarge;
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return std::nullopt;
}

// Reads the next value into the scanner: value_text empty means null.
void read_value(ConsoleChannel& channel, ValueScanner& scanner) {
    if (scanner.repeats_left > 0) {  // the current value serves this variable too
        --scanner.repeats_left;
        return;
    }
    scanner.line_ended = false;
    scanner.mode = ValueMode::Plain;
    scanner.value_length = 0;
    char separator = BLANK;
    for (;;) {
        int c = take(channel);
        if (is_line_end(c)) {
            put_back(channel);
            end_record(channel);
            if (scanner.mode == ValueMode::Quoted) {  // the value goes on; the next line's first byte is dropped
                (void)take(channel);
                continue;
            }
            if (scanner.value_length > 0) scanner.line_ended = true;
            c = BLANK;
        }
        if (scanner.mode == ValueMode::Quoted) {
            if (c != APOSTROPHE) {
                scanner.append(c);
                continue;
            }
            const int next = take(channel);
            if (next == APOSTROPHE) {
                scanner.append(APOSTROPHE);
                continue;
            }
            // A line end after the closing apostrophe stays for the next
            // value and counts as a blank, as any line end does.
            if (is_line_end(next)) {
                put_back(channel);
                separator = BLANK;
            } else {
                separator = static_cast<char>(next);
            }
            break;
        }
        if (c == BLANK || c == TAB) {
            if ((scanner.value_length == 0 && scanner.repeats_left == 0) || scanner.mode == ValueMode::Parenthesized)
                continue;
            separator = BLANK;
            break;
        }
        if (c == '(' && scanner.value_length == 0) {
            scanner.mode = ValueMode::Parenthesized;
            continue;
        }
        if (c == ')' && scanner.mode == ValueMode::Parenthesized) {
            separator = BLANK;
            break;
        }
        if (c == APOSTROPHE && scanner.value_length == 0) {
            scanner.mode = ValueMode::Quoted;
            scanner.last_separator = APOSTROPHE;
            continue;
        }
        if (c == '*') {
            // A repeat factor of 1 leaves no repeat pending; a signed or
            // oversized factor counts by its low 16 bits.
            if (scanner.repeats_left != 0) fail(channel, IoError::RepeatPending);
            std::int64_t factor = 0;
            if (const std::optional<IoError> error = read_repeat_factor(scanner.text(), factor)) fail(channel, *error);
            const auto low_bits = static_cast<std::uint16_t>(static_cast<std::uint64_t>(factor) & 0xFFFF);
            if (low_bits == 0) fail(channel, IoError::RepeatZero);
            scanner.repeats_left = static_cast<std::uint16_t>(low_bits - 1);
            scanner.value_length = 0;
            continue;
        }
        if (c == ',') {
            if (scanner.value_length == 0 && scanner.last_separator == BLANK && scanner.repeats_left == 0) {
                scanner.last_separator = ',';  // blank and comma make one separator
                continue;
            }
            if (scanner.mode == ValueMode::Parenthesized) {
                scanner.append(c);
                continue;
            }
            separator = ',';
            break;
        }
        if (c == '/') {
            separator = '/';
            break;
        }
        scanner.append(c);
    }
    scanner.last_separator = separator;
}

// ---- text fields ----

bool is_field(const EditItem& item) { return item.kind == EditKind::TextField || item.kind == EditKind::FixedField; }

// A text field of width w into a variable of length n: w - n bytes skipped
// when w > n, then up to min(w, n) bytes copied; a line end stops the field
// and stays; the rest of the variable becomes blanks.
void read_text_field(ConsoleChannel& channel, const EditItem& field, std::span<char> variable) {
    const std::size_t n = variable.size();
    const std::size_t w = field.width > 0 ? static_cast<std::size_t>(field.width) : n;
    std::size_t filled = 0;
    bool stopped = false;
    for (std::size_t skip = w > n ? w - n : 0; skip > 0; --skip) {
        if (is_line_end(take(channel))) {
            put_back(channel);
            stopped = true;
            break;
        }
    }
    for (const std::size_t width = std::min(w, n); !stopped && filled < width; ++filled) {
        const int c = take(channel);
        if (is_line_end(c)) {
            put_back(channel);
            break;
        }
        variable[filled] = static_cast<char>(c);
    }
    std::fill(variable.begin() + static_cast<std::ptrdiff_t>(filled), variable.end(), ' ');
}

}  // namespace

void read_list(std::span<Real* const> variables) {
    ConsoleChannel& channel = input_channel();
    start_statement(channel);
    ValueScanner scanner;
    for (Real* variable : variables) {
        if (scanner.last_separator == '/' && scanner.repeats_left == 0) break;
        read_value(channel, scanner);
        if (scanner.value_length == 0) continue;  // null: the variable keeps its value
        if (scanner.mode != ValueMode::Plain) fail(channel, IoError::NotPlain);
        Real value;
        if (const ReadError error = read_real(scanner.text(), value); error != ReadError::None) fail(channel, error);
        *variable = value;
    }
    // Null values from r* ended by a line end leave line_ended clear, so one
    // more line is finished here.
    if (!scanner.line_ended) end_record(channel);
}

void read_formatted(const FormatSpec& layout, std::span<char> variable) {
    ConsoleChannel& channel = input_channel();
    start_statement(channel);
    const std::span<const EditItem> items = layout.items;
    const std::size_t end = items.size();
    const std::size_t restart =
        static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(layout.restart_index, 0, static_cast<std::ptrdiff_t>(end)));
    const bool restart_serves =
        std::any_of(items.begin() + static_cast<std::ptrdiff_t>(restart), items.end(), is_field);

    // The walk to the variable's field, as for output: a record break ends
    // the input line, the end of the layout ends it and restarts the walk.
    std::size_t next = 0;
    int uses_left = 0;
    bool served = false;
    while (!served) {
        if (next == end) {
            if (!restart_serves) break;  // no field for the variable: the record ends below
            end_record(channel);
            next = restart;
            continue;
        }
        const EditItem& item = items[next++];
        if (item.kind == EditKind::RecordBreak) {
            end_record(channel);
        } else if (item.kind == EditKind::FixedField) {
            fail(channel, IoError::TextWithoutTextField);
        } else if (item.kind == EditKind::TextField) {
            read_text_field(channel, item, variable);
            uses_left = std::max(item.repeat, 1) - 1;
            served = true;
        }
    }
    // After the value, record breaks up to the next field or the end.
    if (served && uses_left == 0) {
        for (; next < end && !is_field(items[next]); ++next) {
            if (items[next].kind == EditKind::RecordBreak) end_record(channel);
        }
    }
    end_record(channel);
}

}  // namespace magstation
