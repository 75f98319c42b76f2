// One station line between its reading and its row: what was read from it,
// what was computed, and what went wrong.
#pragma once

#include "tools/table/encoding.hpp"

#include "magstation/fault.hpp"
#include "magstation/models.hpp"
#include "magstation/real.hpp"
#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace magstation::table {

// Why a line gives no results; None for a computed station.
enum class LineProblem : std::uint8_t {
    None,
    EmptyValue,      // a comma with no value before or after it (without --fields)
    ValueCount,      // not two values (without --fields)
    FieldCount,      // fewer fields than the latitude's or longitude's number (--fields)
    FieldsBeyond,    // more fields than the header line has (--fields --csv): they cannot be placed
    EmptyField,      // the latitude or longitude field is empty (--fields)
    UnclosedQuote,   // a quoted field without its closing quote (--fields --csv)
    BadNumber,       // a value that does not read as a number
    BadAngle,        // a value that is no number and no coordinate of another form, or a date field no date
    NanInput,        // a value "nan", as the tool writes it in a failed row
    BothLatitudes,   // both coordinates have N or S
    BothLongitudes,  // both coordinates have E or W
    AltitudeRange,   // the altitude (or height) field lies outside the heights the station takes (--fields)
    Encoding,        // the line is neither UTF-8 nor cp1252 text, or holds a NUL
    Fault,           // the station's arithmetic faulted, or the dated model refused it
};

// What goes out in front of a line's row.
enum class LineRole : std::uint8_t {
    Station,             // a row of its own
    HeaderFirst,         // the first station line: the tool's header line, then its row
    HeaderPassedThrough  // a CSV header line: passed through with the result column names, no row
};

struct StationLine {
    std::string_view text;  // the line without its line end and trailing blanks
    LineEncoding encoding = LineEncoding::Ascii;
    unsigned char bad_byte = 0;  // Encoding: the first byte that is no character (0: a NUL)
    std::uint64_t number = 0;
    LineRole role = LineRole::Station;
    LineProblem problem = LineProblem::None;
    int count = 0;  // values or fields found
    // EmptyField, BadNumber, BadAngle, NanInput: 0 for the latitude, 1 for the
    // longitude, 2 for the altitude, 3 for the date
    int bad_field = -1;
    ReadError conversion_error = ReadError::None;
    std::string_view bad_value;            // BadNumber, BadAngle: the text that does not read
    std::string_view altitude_text;        // the altitude field as written
    std::int8_t nan_field = -1;            // the first input that is "nan"
    std::string angle_message;             // BadAngle: what is wrong with it (the coordinate or the date)
    bool read[3] = {false, false, false};  // which inputs read as numbers
    Real inputs[3];                        // the latitude, the longitude and the altitude field's km
    // With --model, which takes doubles: the latitude, the longitude and the
    // height field's km as read, and the date field's decimal year.
    double coordinates[3] = {0.0, 0.0, 0.0};
    double year = 0.0;
    Fault fault;
    StationValues forward;
    GeographicPosition inverse;
    FieldValues field;              // with --model
    bool latitude_outside = false;  // a computed station whose latitude is beyond -90 ... 90 in thousandths

    bool computable() const { return role != LineRole::HeaderPassedThrough && problem == LineProblem::None; }
};

}  // namespace magstation::table
