// The encodings of station lines: UTF-8, and cp1252 (Windows-1252, Latin-1's
// superset), which spreadsheets on Windows write by default.
//
// A line is read as UTF-8 when it is valid UTF-8, and otherwise as cp1252,
// where every byte is a character but five. Its fields are read as numbers
// and coordinates in UTF-8, so a cp1252 field is converted before it is
// read (its degree sign, 0xB0, becomes U+00B0); the row keeps the line's
// bytes as written, and a message shows them converted, for a UTF-8 terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace magstation::table {

enum class LineEncoding : unsigned char {
    Ascii,   // bytes below 0x80 only
    Utf8,    // valid UTF-8 with some character beyond ASCII
    Cp1252,  // not valid UTF-8: read as cp1252
    Neither  // neither: a byte that cp1252 leaves undefined, or a NUL
};

struct LineEncodingFound {
    LineEncoding encoding = LineEncoding::Ascii;
    unsigned char byte = 0;  // Neither: the first byte that is no character
};

// Which encoding the line is read in.
LineEncodingFound line_encoding(std::string_view line);

// Whether the text is valid UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF).
bool valid_utf8(std::string_view text);

// The most bytes cp1252_to_utf8 writes for a text of n bytes.
constexpr std::size_t utf8_size_bound(std::size_t n) { return 3 * n; }

// `text` read as cp1252, written in UTF-8 at `out` (room for
// utf8_size_bound(text.size()) bytes); the five undefined bytes become
// U+FFFD. Returns the length written.
std::size_t cp1252_to_utf8(std::string_view text, char* out);

}  // namespace magstation::table
