// How an input line divides into values or fields.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Empty lines, blank lines, lines whose first non-blank character is '#',
// and lines of delimiters alone (commas, semicolons, blanks and tabs: the
// empty rows that spreadsheets leave, ";;;;") hold no station.
bool is_skipped_line(std::string_view line);

// The characters of a line that has nothing but delimiters.
inline bool is_delimiter_or_blank(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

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

// The delimiters of a line outside quotes, counted.
struct DelimiterCensus {
    std::uint64_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;  // inside quotes at the end of what was counted

    void count(std::string_view text) {
        for (const char c : text) {
            if (c == '"') quoted = !quoted;  // "" inside quotes leaves and enters again
            if (quoted) continue;
            commas += c == ',';
            semicolons += c == ';';
            tabs += c == '\t';
        }
    }
    // Of ',', ';' and tab the most frequent; on a tie the first of them in
    // that order.
    char delimiter() const;
    // The fields of the line with that delimiter.
    std::uint64_t fields(char delimiter) const {
        return 1 + (delimiter == ',' ? commas : delimiter == ';' ? semicolons : tabs);
    }
};

// The delimiter of a CSV line, by its census.
char detect_delimiter(std::string_view line);

struct Field {
    std::string_view raw;    // as written, quotes included, without blanks around it
    std::string_view value;  // the text to read a number from: a quoted field's text between its quotes, trimmed
    bool quoted = false;     // Csv: the field begins with a quote (value's "" each stand for a ")
    bool whole = false;      // Csv: quoted, and nothing follows its closing quote: raw is one CSV field
};

// A field's value with each "" of a quoted field read as one ": `value`
// itself when there is none, else the text made in `buffer`, of `capacity`
// bytes (cut to it).
std::string_view unescaped(const Field& field, char* buffer, std::size_t capacity);

// Whether a CSV writer must quote the text: it holds the delimiter, a quote,
// a line end, or blanks at either end that a reader would trim.
bool needs_quotes(std::string_view text, char delimiter);

// The text as a CSV field, quoted where needs_quotes says so, at `out`
// (room for 2 * text.size() + 2 bytes); returns the end.
char* put_csv_text(char* out, std::string_view text, char delimiter);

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
        field.quoted = field.whole = false;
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
