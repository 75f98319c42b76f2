// The text the tool writes: header lines, one row per station line, and the
// messages of failed lines and warnings.
#pragma once

#include "tools/table/line_split.hpp"
#include "tools/table/options.hpp"
#include "tools/table/station_line.hpp"
#include "tools/table/text_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace magstation::table {

// The input text shown in a message: at most this many bytes of the line.
inline constexpr std::size_t SHOWN_TEXT_MAX = 120;

class RowFormat {
public:
    explicit RowFormat(const Options& options);

    // How the input's fields divide (--fields), or its two values: CSV
    // fields with --fields --csv, and with --csv and a semicolon delimiter;
    // otherwise as blanks and a comma divide values.
    FieldSyntax syntax() const { return syntax_; }
    // The separator of the output's columns, and with CSV of the input's.
    char separator() const { return separator_; }
    // With a semicolon delimiter a comma in a number field is its decimal point.
    bool decimal_comma_input() const { return decimal_comma_input_; }
    // Whether the numbers written have a decimal comma for their point.
    // With a comma delimiter such a number is quoted.
    void set_decimal_comma_output(bool comma) { decimal_comma_output_ = comma; }
    bool decimal_comma_output() const { return decimal_comma_output_; }
    // The columns after the inputs.
    int result_columns() const;
    // With --fields: the fields a line needs.
    int needed_fields() const;
    // With --fields: the input columns of the header line, which every row
    // has (with --csv a shorter line's row is filled with empty fields); 0
    // until the header line is decided, which stands for needed_fields().
    void set_input_width(int width) { input_width_ = width; }
    // The unit of the altitude field, which the header line's name says.
    void set_altitude_unit(tools::HeightUnit unit) { options_.altitude_unit = unit; }
    int input_width() const { return input_width_ > 0 ? input_width_ : needed_fields(); }
    bool input_width_decided() const { return input_width_ > 0; }

    // The tool's header line. With --fields, it names input_width() input
    // fields (the latitude's, longitude's and altitude's by their names, the
    // others field1, field2, ...).
    void header(TextBuffer& out) const;
    // The input's header line, its fields as written, with the names of the
    // result columns added (and "# " before it without --csv).
    void passed_header(TextBuffer& out, std::string_view line) const;

    // The row of a station line: its inputs, then its results or nan in
    // every result column. A line whose fields cannot be placed under the
    // header's names (more of them than the header line has, an unclosed
    // quote, an unreadable encoding) has nan in every column.
    void row(TextBuffer& out, const StationLine& line) const;
    // The message of a failed line, or the warning of a computed one, if any.
    void message(TextBuffer& messages, const StationLine& line) const;

    // A line over the length limit, of which `prefix` is the beginning: its
    // row of nan and its message.
    void long_line(TextBuffer& out, TextBuffer& messages, std::string_view prefix, std::uint64_t line,
                   std::size_t limit) const;

private:
    const std::string_view* input_names() const;
    template <class Column>
    void result_names(Column&& column) const;
    void kept_fields(char*& p, std::string_view text, int width) const;
    void decimal_commas(char* numbers, char*& end) const;
    bool placed(const StationLine& l) const;

    Options options_;
    FieldSyntax syntax_;
    char separator_;
    bool decimal_comma_input_;
    bool decimal_comma_output_ = false;
    int input_width_ = 0;
};

}  // namespace magstation::table
