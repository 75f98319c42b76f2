// Turns input lines into output rows and messages: reads each station line,
// computes its station, and hands both to the row format.
#pragma once

#include "tools/table/angle_text.hpp"
#include "tools/table/options.hpp"
#include "tools/table/rows.hpp"
#include "tools/table/station_line.hpp"
#include "tools/table/text_buffer.hpp"

#include "magstation/models.hpp"
#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace magstation::table {

// Lines longer than this are rejected without being read as values.
inline constexpr std::size_t MAX_LINE_BYTES = 65536;

class LineProcessor {
public:
    explicit LineProcessor(const Options& options);
    LineProcessor(const LineProcessor& other);
    LineProcessor& operator=(const LineProcessor&) = delete;

    // The separator of the output's columns (with --csv, the delimiter once
    // the first station line has decided it).
    char separator() const { return format_.separator(); }
    // Whether the numbers written have a decimal comma.
    bool decimal_comma_output() const { return format_.decimal_comma_output(); }
    // Whether the rows keep the input's fields: --fields, or a header line
    // that named the station's columns.
    bool keeps_fields() const { return options_.keep_fields; }

    // The header line of an input without a header line of its own.
    void header(TextBuffer& out) const;

    // From now on the first station line decides the header line: process()
    // writes it in front of that line's row, or in place of the row when the
    // line is the input's header: with --csv a line of which neither the
    // latitude nor the longitude field reads as a number, without it a line
    // of words alone, no number among them; with names in --fields the line
    // that holds them. Without --fields, such a header of more than two
    // columns names the station's columns: its lat or latitude, and its lon,
    // long or longitude (gm_lat and gm_long with --inverse) are read as with
    // --fields.
    void expect_header() { header_pending_ = true; }
    bool header_pending() const { return header_pending_; }
    // Whether the lines to come still decide the format of the rows: the
    // header line, or with a semicolon delimiter the decimal mark of the
    // numbers written, which the first row after the header decides. A copy
    // of the processor continues the rows only when nothing is left to decide.
    bool deciding() const { return header_pending_ || decimal_pending_; }
    // The decisions still to come, and their putting back, for a block that
    // is processed again.
    struct Pending {
        bool header, decimal;
    };
    Pending pending() const { return {header_pending_, decimal_pending_}; }
    void restore_pending(Pending pending) {
        header_pending_ = pending.header;
        decimal_pending_ = pending.decimal;
    }
    // Set when the input's header line lacks a column that --fields names:
    // the run ends with status 2 before any row; what follows is not read.
    const std::string& refusal() const { return refusal_; }
    // The header line, if it is still to come, for an input that ended
    // before any station line.
    void write_pending_header(TextBuffer& out);

    // Processes the lines of `block`, numbered from first_line; every line
    // ends with LF except perhaps the last. Appends one row per station to
    // `out` and one message per failed line or warning to `messages`; returns
    // the number of failed lines. Throws std::bad_alloc when a buffer cannot
    // grow; then what it appended is incomplete.
    std::uint64_t process(std::string_view block, std::uint64_t first_line, TextBuffer& out, TextBuffer& messages);

    // A line over MAX_LINE_BYTES, of which `prefix` is the beginning and
    // `census` the delimiters: its message and a row of nan. Returns 1, the
    // number of failed lines.
    std::uint64_t reject_long_line(std::string_view prefix, const DelimiterCensus& census, std::uint64_t line,
                                   TextBuffer& out, TextBuffer& messages);

private:
    // The longest field that is read as a number; longer ones are no number.
    static constexpr std::size_t FIELD_READ_MAX = 256;

    void read_line(std::string_view text, std::uint64_t line);
    void read_values(StationLine& l);
    void read_fields(StationLine& l);
    Axis read_number(StationLine& l, int i, std::string_view value, std::string_view text) const;
    Axis read_model_number(StationLine& l, int i, std::string_view value, std::string_view number,
                           std::string_view text) const;
    template <class AngleValue, class Value>
    Axis settle(StationLine& l, int i, std::string_view value, std::string_view text, ReadError error, Value& target,
                Value nan) const;
    void read_date_field(StationLine& l, std::string_view value, std::string_view text) const;
    void check_station(StationLine& l, Axis latitude, Axis longitude) const;
    void take_delimiter(char detected);
    void first_line(std::string_view text);
    void first_long_line(const DelimiterCensus& census, std::uint64_t line);
    bool find_station_columns(std::string_view text);
    bool is_header_of_words(std::string_view text) const;
    bool reads_as_coordinate(std::string_view value) const;
    void decide_header(StationLine& l);
    void decide_decimal_mark(const StationLine& l);
    void compute_batch();
    void compute_model_batch();
    std::uint64_t write_batch(TextBuffer& out, TextBuffer& messages);

    Options options_;
    RowFormat format_;
    std::unique_ptr<StationLine[]> batch_;
    std::size_t batch_size_ = 0;
    // The batch's computable stations, and their results.
    std::unique_ptr<Real[]> latitudes_, longitudes_, altitudes_;
    std::unique_ptr<StationResult[]> results_;
    // With --model: the batch's points as doubles, and their results.
    std::unique_ptr<double[]> point_latitudes_, point_longitudes_, point_heights_, point_years_;
    std::vector<Result<FieldValues>> point_results_;
    bool first_line_pending_ = true;  // the delimiter and the named fields are still to be found
    bool header_pending_ = false;
    bool decimal_pending_ = false;
    bool names_resolved_ = false;  // the first station line gave the fields that --fields names
    std::string refusal_;
    // The station fields of the line being read, each "" of a quoted one
    // read as one ".
    char unescaped_[STATION_FIELDS][FIELD_READ_MAX];
};

}  // namespace magstation::table
