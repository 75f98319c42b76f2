// How an input line divides into values or fields.
#pragma once

#include <cstddef>
#include <string_view>

namespace magstation::table {

// Whether two texts are the same but for the case of ASCII letters.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Empty lines, blank lines and lines whose first non-blank character is '#'
// hold no station.
bool is_skipped_line(std::string_view line);

// The line without its CR and the blanks and tabs at its end.
std::string_view trim_line_end(std::string_view line);

// A station line of two values: blanks and tabs, with at most one comma
// among them, separate two values; blanks at either end are passed over.
struct SplitLine {
    enum class Kind { Skip, Values };
    using enum Kind;
    Kind kind = Skip;          // Skip: empty, blank or a '#' comment
    int count = 0;             // values found (fields[] holds the first two)
    bool empty_value = false;  // a comma with no value before or after it
    std::string_view fields[2];
};
SplitLine split_line(std::string_view line);
// The same for a line known not to be skipped.
SplitLine split_values(std::string_view line);

// The fields of a line of any number of them (--fields).
//   Blanks: as split_line divides values (blanks and tabs with at most one
//           comma among them).
//   Csv:    a delimiter (a comma, a semicolon or a tab); a field that
//           begins with '"' runs to the closing quote, in which '""' stands
//           for a quote, and may hold delimiters; blanks (and tabs, unless
//           the tab is the delimiter) around a field are not part of it.
enum class FieldSyntax { Blanks, Csv };

// The delimiter of a CSV line: of ',', ';' and tab the most frequent
// outside quotes; on a tie the first of them in that order.
char detect_delimiter(std::string_view line);

struct Field {
    std::string_view raw;    // as written, quotes included, without blanks around it
    std::string_view value;  // the text to read a number from: a quoted field's text between its quotes, trimmed
};

class FieldCursor {
public:
    // `line`: a line that is not skipped, with or without its CR.
    // `delimiter`: Csv's, ',', ';' or '\t'.
    FieldCursor(std::string_view line, FieldSyntax syntax, char delimiter = ',');

    // The next field; false when the line has no more.
    bool next(Field& field) {
        if (done_) return false;
        return syntax_ == FieldSyntax::Csv ? next_csv(field) : next_blanks(field);
    }

    // A quoted field whose closing quote is missing took the rest of the line.
    bool unclosed_quote() const { return unclosed_quote_; }

private:
    static bool is_blank(char c) { return c == ' ' || c == '\t'; }
    static bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
    bool next_blanks(Field& field) {
        const char* const start = p_;
        while (p_ < end_ && !is_separator(*p_)) ++p_;
        field.raw = field.value = std::string_view(start, static_cast<std::size_t>(p_ - start));
        if (p_ == end_) {
            done_ = true;
            return true;
        }
        while (p_ < end_ && is_blank(*p_)) ++p_;
        if (p_ < end_ && *p_ == ',') {
            ++p_;
            while (p_ < end_ && is_blank(*p_)) ++p_;
        }
        // Blanks at the end were passed over, so p_ reaches the end only
        // after a comma: an empty field follows it.
        return true;
    }
    bool next_csv(Field& field);

    const char* p_;
    const char* end_;
    FieldSyntax syntax_;
    char delimiter_;
    bool tab_is_blank_;  // Csv: a tab around a field is passed over
    bool done_ = false;
    bool unclosed_quote_ = false;
};

}  // namespace magstation::table
