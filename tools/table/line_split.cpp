// The division of input lines: see line_split.hpp.
#include "tools/table/line_split.hpp"

#include <cstring>

namespace magstation::table {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(const char* begin, const char* end) {
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::string_view trim_line_end(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || is_blank(text.back()))) text.remove_suffix(1);
    return text;
}

bool is_skipped_line(std::string_view line) {
    line = trim_line_end(line);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    return i == line.size() || line[i] == '#';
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
        if (split.count < 2) split.fields[split.count] = field.raw;
        ++split.count;
    }
    return split;
}

FieldCursor::FieldCursor(std::string_view line, FieldSyntax syntax) : syntax_(syntax) {
    line = trim_line_end(line);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    p_ = line.data() + i;
    end_ = line.data() + line.size();
}

bool FieldCursor::next_csv(Field& field) {
    while (p_ < end_ && is_blank(*p_)) ++p_;
    const char* const start = p_;
    if (p_ < end_ && *p_ == '"') {
        const char* q = p_ + 1;
        const char* closing = nullptr;
        while (q < end_) {
            const auto* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end_ - q)));
            if (quote == nullptr) break;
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
            field.raw = trim_blanks(start, end_);
            field.value = trim_blanks(start + 1, end_);
            return true;
        }
        field.value = trim_blanks(start + 1, closing);
        // Text between the closing quote and the comma stays in the field as written.
        p_ = closing + 1;
        while (p_ < end_ && *p_ != ',') ++p_;
        field.raw = trim_blanks(start, p_);
    } else {
        while (p_ < end_ && *p_ != ',') ++p_;
        field.raw = field.value = trim_blanks(start, p_);
    }
    if (p_ == end_)
        done_ = true;
    else
        ++p_;  // past the comma; a field follows it, perhaps an empty one
    return true;
}

}  // namespace magstation::table
