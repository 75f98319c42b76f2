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
    void set_decimal_comma_output(bool comma) { decimal_comma_output_ = comma; }
    bool decimal_comma_output() const { return decimal_comma_output_; }
    // The columns after the inputs.
    int result_columns() const;
    // With --fields: the fields a line needs.
    int needed_fields() const;

    // The tool's header line. With --fields, `input_fields` is the number of
    // input fields it names (the latitude's, longitude's and altitude's by
    // their names, the others field1, field2, ...).
    void header(TextBuffer& out, int input_fields) const;
    // A CSV header line of the input, its fields as written, with the names
    // of the result columns added.
    void passed_header(TextBuffer& out, std::string_view line) const;

    // The row of a station line: its inputs, then its results or nan in
    // every result column.
    void row(TextBuffer& out, const StationLine& line) const;
    // The message of a failed line, or the warning of a computed one, if any.
    void message(TextBuffer& messages, const StationLine& line) const;

    // A line over the length limit, of which `prefix` is the beginning: its
    // row of nan and its message.
    void long_line(TextBuffer& out, TextBuffer& messages, std::string_view prefix, std::uint64_t line,
                   std::size_t limit) const;

private:
    void kept_fields(char*& p, std::string_view text) const;

    Options options_;
    FieldSyntax syntax_;
    char separator_;
    bool decimal_comma_input_;
    bool decimal_comma_output_ = false;
};

}  // namespace magstation::table
