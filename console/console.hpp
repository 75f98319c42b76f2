// Console record I/O: layouts, output records with line control and late line
// ends, free-form and formatted input, on standard input and standard output.
#pragma once

#include "magstation/real.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace magstation {

inline constexpr int RECORD_BUFFER_SIZE = 132;

struct ConsoleChannel {
    const char* name = "CON";
    char record[RECORD_BUFFER_SIZE] = {};
    std::int16_t pos = 0;    // output: characters in record; input: next byte to take
    std::int16_t last = -1;  // input: last valid byte, -1 when empty
    bool line_open = false;
    bool no_advance = false;
    bool at_end = false;
    // input: Ctrl-Z and NUL bytes taken off the end of the last read request
    // on an input whose read position cannot be moved back (a pipe or a
    // terminal); the next request begins with them.
    std::int16_t held = 0;
    char held_bytes[RECORD_BUFFER_SIZE] = {};
};

enum class EditKind : std::uint8_t { TextField, FixedField, RecordBreak, NoAdvance };

struct EditItem {
    EditKind kind;
    int repeat = 1;
    int width = 0;
    int decimals = 0;
};

struct FormatSpec {
    std::span<const EditItem> items;
    int restart_index = 0;
};

// One value of an output statement: a text or a Real.
struct OutputItem {
    constexpr OutputItem(std::string_view characters) : is_text(true), text(characters) {}
    constexpr OutputItem(const char* characters) : is_text(true), text(characters) {}
    constexpr OutputItem(Real value) : is_text(false), real(value) {}
    bool is_text;
    std::string_view text{};
    Real real{};
};

// Start-up: asks once whether standard input and standard output are both
// terminals, makes one shared channel or two, and registers close_console on
// the normal exit path.
void open_console();

void write_formatted(const FormatSpec& layout, std::span<const OutputItem> items);
void write_list();
void close_console();

void read_list(std::span<Real* const> variables);
void read_formatted(const FormatSpec& layout, std::span<char> variable);

}  // namespace magstation
