// The encodings of station lines: see encoding.hpp.
#include "tools/table/encoding.hpp"

#include <cstdint>
#include <cstring>

namespace magstation::table {

namespace {

// cp1252's characters for the bytes 0x80 ... 0x9F; 0 where it has none.
// From 0xA0 on, a byte is the Latin-1 character of its value.
constexpr std::uint16_t CP1252_80_9F[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Masks the top two bits, so it holds for 0x80 to 0xBF. The parameter is unsigned because a plain
// char may be signed, and the ranges in this file are compared as byte values.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Walks the text one character at a time: the lead byte gives the length and the code point's top
// bits, each continuation byte adds six more, and the finished code point is checked for forms
// that the byte ranges alone let through. An empty text is valid, as the loop never runs.
bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // 0xC0 and 0xC1 could only begin an overlong form of an ASCII character. Leaving them out
        // here is why the check on the finished code point needs no case for length 2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // 0xF5 and above would pass U+10FFFF whatever follows. 0xF4 still can: F4 90 80 80
            // gives 0x110000, which the range check below refuses.
            length = 4;
            code = c & 0x07u;
        } else {
            // A continuation byte with no lead byte ends here. A cp1252 degree sign, a lone 0xB0,
            // is such a byte, and this is what makes line_encoding go on to cp1252.
            return false;
        }
        // Must come before the continuation bytes are read: a string_view has no terminator to
        // stop at, so a character cut off at the end would be read past the text.
        if (static_cast<std::size_t>(end - p) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if (!is_continuation(p[i])) return false;
            // For C2 B0 the lead byte leaves 0x02, and (0x02 << 6) | 0x30 is 0xB0, the degree
            // sign.
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

// The order of the tests decides the answer, since one line can pass several of them: NUL first,
// then ASCII, then UTF-8, and cp1252 for what is left. An empty line is Ascii.
LineEncodingFound line_encoding(std::string_view line) {
    // A NUL is below 0x80 and would pass as ASCII and as UTF-8, so it has to be caught before
    // both. The byte reported is 0, the NUL itself.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return {LineEncoding::Neither, 0};
    bool ascii = true;
    for (const char ch : line) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) return {LineEncoding::Ascii, 0};
    // Tried before cp1252 because valid UTF-8 often reads as cp1252 too: C2 B0 is one degree sign
    // here, but would be two characters there.
    if (valid_utf8(line)) return {LineEncoding::Utf8, 0};
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        // The first undefined byte settles it and is handed back for the message. For 0x81 the
        // index is 1, where the table holds 0.
        if (c >= 0x80 && c <= 0x9F && CP1252_80_9F[c - 0x80] == 0) return {LineEncoding::Neither, c};
    }
    return {LineEncoding::Cp1252, 0};
}

// Each byte becomes one code point, written in one to three bytes. Three are enough because the
// table's entries are 16 bits wide, which is what utf8_size_bound relies on. No terminating NUL is
// written, so the caller must use the returned length.
std::size_t cp1252_to_utf8(std::string_view text, char* out) {
    char* p = out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Right as it stands for ASCII and for 0xA0 to 0xFF, where the byte's value is the code
        // point. Only 0x80 to 0x9F need the table.
        std::uint32_t code = c;
        if (c >= 0x80 && c <= 0x9F) code = CP1252_80_9F[c - 0x80] != 0 ? CP1252_80_9F[c - 0x80] : 0xFFFD;
        // 0xB0 takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x30 give C2 B0. 0x80 becomes U+20AC
        // through the table and takes the three-byte branch, giving E2 82 AC.
        if (code < 0x80) {
            *p++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *p++ = static_cast<char>(0xC0 | (code >> 6));
            *p++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *p++ = static_cast<char>(0xE0 | (code >> 12));
            *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace magstation::table
