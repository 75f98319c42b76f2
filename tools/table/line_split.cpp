// The division of input lines: see line_split.hpp.
#include "tools/table/line_split.hpp"

#include <cstring>

namespace magstation::table {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Callers pass the flag as false when the tab separates CSV fields: the tab must then survive
// trimming, or two fields would run together.
bool is_pad(char c, bool tab_is_blank) { return c == ' ' || (tab_is_blank && c == '\t'); }

std::string_view trim_blanks(const char* begin, const char* end, bool tab_is_blank = true) {
    while (begin < end && is_pad(*begin, tab_is_blank)) ++begin;
    while (end > begin && is_pad(end[-1], tab_is_blank)) --end;
    // An empty result still points into the line, at the place where trimming stopped.
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

// Carriage returns and blanks go in any mixture, so "1 2 \r" and "1 2\r " both end at the 2.
std::string_view trim_line_end(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || is_blank(text.back()))) text.remove_suffix(1);
    return text;
}

bool is_skipped_line(std::string_view line) {
    line = trim_line_end(line);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    // The '#' is looked for before delimiters are passed over, so " # note" is skipped, but ";#
    // note" counts as a station line.
    if (i == line.size() || line[i] == '#') return true;
    while (i < line.size() && is_delimiter_or_blank(line[i])) ++i;
    return i == line.size();
}

// The result points into the field's line or into `buffer`, so it is good only as long as that
// memory.
std::string_view unescaped(const Field& field, char* buffer, std::size_t capacity) {
    if (!field.quoted || field.value.find("\"\"") == std::string_view::npos) return field.value;
    std::size_t n = 0;
    for (std::size_t i = 0; i < field.value.size() && n < capacity; ++i) {
        buffer[n++] = field.value[i];
        // Steps over the second quote of a pair: a""b is written as a"b, three characters.
        if (field.value[i] == '"' && i + 1 < field.value.size() && field.value[i + 1] == '"') ++i;
    }
    return {buffer, n};
}

bool needs_quotes(std::string_view text, char delimiter) {
    // Has to come first, because front() and back() need a character. An empty field is written as
    // nothing at all.
    if (text.empty()) return false;
    if (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t') return true;
    for (const char c : text)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r') return true;
    return false;
}

char* put_csv_text(char* out, std::string_view text, char delimiter) {
    if (!needs_quotes(text, delimiter)) {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    *out++ = '"';
    for (const char c : text) {
        *out++ = c;
        // A quote is doubled, so a"b becomes "a""b". Text of quotes alone is the worst case and
        // fills the 2 * size + 2 bytes.
        if (c == '"') *out++ = '"';
    }
    *out++ = '"';
    return out;
}

SplitLine split_line(std::string_view line) {
    if (is_skipped_line(line)) return SplitLine{};
    return split_values(line);
}

SplitLine split_values(std::string_view line) {
    SplitLine split;
    split.kind = SplitLine::Values;
    FieldCursor cursor(line, FieldSyntax::Blanks);
    Field field;
    while (cursor.next(field)) {
        if (field.raw.empty()) split.empty_value = true;
        // Counting goes on past the two stored fields, so a line with too many values can be told
        // from a good one. "1,,2" gives a count of 3 with empty_value set.
        if (split.count < 2) split.fields[split.count] = field.raw;
        ++split.count;
    }
    return split;
}

char DelimiterCensus::delimiter() const {
    // The >= settles ties in favour of the comma, and a line with no delimiter also gives ','.
    // "1,5;2,5;3;4" has two commas and three semicolons, so it gives ';'.
    if (commas >= semicolons && commas >= tabs) return ',';
    return semicolons >= tabs ? ';' : '\t';
}

char detect_delimiter(std::string_view line) {
    DelimiterCensus census;
    census.count(line);
    return census.delimiter();
}

FieldCursor::FieldCursor(std::string_view line, FieldSyntax syntax, char delimiter)
    : syntax_(syntax), delimiter_(delimiter), tab_is_blank_(syntax == FieldSyntax::Blanks || delimiter != '\t') {
    line = trim_line_end(line);
    std::size_t i = 0;
    while (i < line.size() && is_pad(line[i], tab_is_blank_)) ++i;
    p_ = line.data() + i;
    end_ = line.data() + line.size();
}

// Each call starts at the beginning of a field and leaves p_ just past the delimiter after it, or
// sets done_ at the end of the line.
bool FieldCursor::next_csv(Field& field) {
    while (p_ < end_ && is_pad(*p_, tab_is_blank_)) ++p_;
    const char* const start = p_;
    field.quoted = p_ < end_ && *p_ == '"';
    if (field.quoted) {
        const char* q = p_ + 1;
        const char* closing = nullptr;
        while (q < end_) {
            const auto* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end_ - q)));
            if (quote == nullptr) break;
            // Two quotes together are an escaped quote, not the closing one, so the search resumes
            // after both.
            if (quote + 1 < end_ && quote[1] == '"') {
                q = quote + 2;
                continue;
            }
            closing = quote;
            break;
        }
        if (closing == nullptr) {
            unclosed_quote_ = true;
            done_ = true;
            field.whole = false;
            field.raw = trim_blanks(start, end_, tab_is_blank_);
            field.value = trim_blanks(start + 1, end_, tab_is_blank_);
            return true;
        }
        field.value = trim_blanks(start + 1, closing, tab_is_blank_);
        // Text between the closing quote and the comma stays in the field as written.
        p_ = closing + 1;
        while (p_ < end_ && *p_ != delimiter_) ++p_;
        field.raw = trim_blanks(start, p_, tab_is_blank_);
        // In "a" x the raw text runs past the closing quote, so the field is not whole. Blanks
        // alone after the quote are trimmed and leave it whole.
        field.whole = field.raw.data() + field.raw.size() == closing + 1;
    } else {
        while (p_ < end_ && *p_ != delimiter_) ++p_;
        field.raw = field.value = trim_blanks(start, p_, tab_is_blank_);
        field.whole = false;
    }
    // done_ is set only when no delimiter ended the field. After "1,2," it is still false, and the
    // next call returns the empty third field.
    if (p_ == end_)
        done_ = true;
    else
        ++p_;  // past the delimiter; a field follows it, perhaps an empty one
    return true;
}

}  // namespace magstation::table
