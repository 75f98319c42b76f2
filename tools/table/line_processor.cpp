// The line processor: see line_processor.hpp.
#include "tools/table/line_processor.hpp"

#include "tools/table/line_split.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

namespace magstation::table {

namespace {

// Stations read, then computed, then written together.
constexpr std::size_t BATCH_LINES = 256;

// A latitude beyond -90 ... 90 once rounded to thousandths, the precision
// of the results: -90.0000123 is the pole, -90.0005 is not.
bool beyond_the_poles(Real latitude) {
    const long double magnitude = latitude < 0 ? -static_cast<long double>(latitude) : latitude;
    return magnitude >= 90.0005L;
}

// "nan" in any case: the text the tool writes for a value it has not.
bool is_nan_text(std::string_view value) { return equal_ignoring_case(value, "nan"); }

// The longest number text that a decimal comma is changed in; a longer one
// is no number of single precision anyway but for zeros, and reads as written.
constexpr std::size_t DECIMAL_COMMA_TEXT_MAX = 128;

}  // namespace

LineProcessor::LineProcessor(const Options& options)
    : options_(options),
      format_(options),
      batch_(new StationLine[BATCH_LINES]),
      latitudes_(new Real[BATCH_LINES]),
      longitudes_(new Real[BATCH_LINES]),
      altitudes_(new Real[BATCH_LINES]),
      results_(new StationResult[BATCH_LINES]) {}

LineProcessor::LineProcessor(const LineProcessor& other) : LineProcessor(other.options_) {
    format_ = other.format_;
    first_line_pending_ = other.first_line_pending_;
    header_pending_ = other.header_pending_;
    decimal_pending_ = other.decimal_pending_;
    names_resolved_ = other.names_resolved_;
    refusal_ = other.refusal_;
}

void LineProcessor::header(TextBuffer& out) const { format_.header(out, 0); }

void LineProcessor::write_pending_header(TextBuffer& out) {
    if (!header_pending_) return;
    format_.header(out, 0);
    header_pending_ = false;
}

std::uint64_t LineProcessor::process(std::string_view block, std::uint64_t first_line, TextBuffer& out,
                                     TextBuffer& messages) {
    std::uint64_t failed = 0;
    const char* p = block.data();
    const char* const end = p + block.size();
    std::uint64_t line = first_line;
    batch_size_ = 0;
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const line_end = newline != nullptr ? newline : end;
        read_line(std::string_view(p, static_cast<std::size_t>(line_end - p)), line);
        if (batch_size_ == BATCH_LINES) {
            compute_batch();
            failed += write_batch(out, messages);
        }
        p = newline != nullptr ? newline + 1 : end;
        ++line;
    }
    compute_batch();
    failed += write_batch(out, messages);
    return failed;
}

// The first station line: it gives the CSV delimiter, unless --delimiter
// does, and the numbers of the fields that --fields names.
void LineProcessor::first_line(std::string_view text) {
    first_line_pending_ = false;
    if (options_.csv && options_.delimiter == 0) options_.delimiter = detect_delimiter(text);
    decimal_pending_ = options_.csv && options_.delimiter == ';';
    bool named = false;
    for (const std::string& name : options_.field_names) named = named || !name.empty();
    if (named) {
        int* const numbers[STATION_FIELDS] = {&options_.latitude_field, &options_.longitude_field,
                                              &options_.altitude_field};
        for (int i = 0; i < STATION_FIELDS; ++i) {
            const std::string& name = options_.field_names[i];
            if (name.empty()) continue;
            FieldCursor cursor(text, FieldSyntax::Csv, options_.delimiter);
            Field field;
            int column = 0, found = 0;
            while (found == 0 && cursor.next(field)) {
                ++column;
                if (equal_ignoring_case(field.value, name)) found = column;
            }
            if (found == 0) {
                refusal_ = "--fields: no column \"" + name + "\" in the header line \"" +
                           std::string(text.substr(0, SHOWN_TEXT_MAX)) +
                           (text.size() > SHOWN_TEXT_MAX ? "...\"" : "\"");
                return;
            }
            for (int j = 0; j < STATION_FIELDS; ++j) {
                if (j != i && *numbers[j] == found) {
                    refusal_ = "--fields: column " + std::to_string(found) + " (\"" + name + "\") is given twice";
                    return;
                }
            }
            *numbers[i] = found;
        }
        names_resolved_ = true;
    }
    format_ = RowFormat(options_);
}

void LineProcessor::read_line(std::string_view text, std::uint64_t line) {
    text = trim_line_end(text);
    if (is_skipped_line(text) || !refusal_.empty()) return;
    if (first_line_pending_) {
        first_line(text);
        if (!refusal_.empty()) return;
    }
    StationLine& l = batch_[batch_size_++];
    // What the reading and the computing set only on some paths.
    l.role = LineRole::Station;
    l.problem = LineProblem::None;
    l.bad_field = -1;
    l.nan_field = -1;
    l.angle_message.clear();
    l.read[0] = l.read[1] = l.read[2] = false;
    l.latitude_outside = false;
    l.text = text;
    l.number = line;
    if (options_.keep_fields)
        read_fields(l);
    else
        read_values(l);
    if (header_pending_) decide_header(l);
    if (decimal_pending_ && l.role != LineRole::HeaderPassedThrough) decide_decimal_mark(l);
}

// A coordinate or (i = ALTITUDE) the altitude. A plain number is read at
// once; only a text that is none is tried as "nan" and as a coordinate of
// another form. Returns the hemisphere letter's axis.
Axis LineProcessor::read_number(StationLine& l, int i, std::string_view value) const {
    std::string_view text = value;
    char buffer[DECIMAL_COMMA_TEXT_MAX];
    const bool decimal_comma = format_.decimal_comma_input();
    if (decimal_comma && value.size() <= sizeof buffer && value.find(',') != std::string_view::npos) {
        std::memcpy(buffer, value.data(), value.size());
        std::replace(buffer, buffer + value.size(), ',', '.');
        text = std::string_view(buffer, value.size());
    }
    const ReadError error = read_real(text, l.inputs[i]);
    if (error == ReadError::None) {
        l.read[i] = true;
        return Axis::Unsaid;
    }
    if (is_nan_text(value)) {
        l.inputs[i] = Real(std::numeric_limits<float>::quiet_NaN());
        if (l.nan_field < 0) l.nan_field = static_cast<std::int8_t>(i);
        return Axis::Unsaid;
    }
    if (i != ALTITUDE) {
        Angle angle;
        std::string message;
        const AngleProblem problem = read_angle(value, decimal_comma, angle, message);
        if (problem == AngleProblem::None) {
            l.inputs[i] = angle.degrees;
            l.read[i] = true;
            return angle.axis;
        }
        if (l.bad_field < 0 && problem != AngleProblem::NotANumber) {
            l.bad_field = i;
            l.bad_value = value;
            l.angle_message = std::move(message);
            return Axis::Unsaid;
        }
    }
    if (l.bad_field < 0) {
        l.bad_field = i;
        l.conversion_error = error;
        l.bad_value = value;
    }
    return Axis::Unsaid;
}

// What is left to check once every field has been read: the hemisphere
// letters, which put the latitude first when they say it is second; a nan;
// the altitude's range.
void LineProcessor::check_station(StationLine& l, Axis latitude, Axis longitude) const {
    if (l.bad_field >= 0) {
        l.problem = l.angle_message.empty() ? LineProblem::BadNumber : LineProblem::BadAngle;
        return;
    }
    if (latitude == longitude && latitude != Axis::Unsaid) {
        l.problem = latitude == Axis::Latitude ? LineProblem::BothLatitudes : LineProblem::BothLongitudes;
        return;
    }
    if (latitude == Axis::Longitude || longitude == Axis::Latitude) {
        std::swap(l.inputs[0], l.inputs[1]);
        std::swap(l.read[0], l.read[1]);
        if (l.nan_field == 0 || l.nan_field == 1) l.nan_field = static_cast<std::int8_t>(1 - l.nan_field);
    }
    if (l.nan_field >= 0) {
        l.problem = LineProblem::NanInput;
        l.bad_field = l.nan_field;
        return;
    }
    if (l.read[ALTITUDE] && !altitude_in_range(l.inputs[ALTITUDE])) l.problem = LineProblem::AltitudeRange;
}

// Without --fields: exactly two values; with --csv and a semicolon
// delimiter, two fields.
void LineProcessor::read_values(StationLine& l) const {
    SplitLine split;
    if (format_.syntax() == FieldSyntax::Csv) {
        split.kind = SplitLine::Values;
        FieldCursor cursor(l.text, FieldSyntax::Csv, format_.separator());
        Field field;
        while (cursor.next(field)) {
            if (field.value.empty()) split.empty_value = true;
            if (split.count < 2) split.fields[split.count] = field.value;
            ++split.count;
        }
        if (cursor.unclosed_quote()) {
            l.count = split.count;
            l.problem = LineProblem::UnclosedQuote;
            return;
        }
    } else {
        split = split_values(l.text);
    }
    l.count = split.count;
    Axis axes[2] = {Axis::Unsaid, Axis::Unsaid};
    for (int i = 0; i < 2 && i < split.count; ++i)
        if (!split.fields[i].empty()) axes[i] = read_number(l, i, split.fields[i]);
    if (split.empty_value)
        l.problem = LineProblem::EmptyValue;
    else if (split.count != 2)
        l.problem = LineProblem::ValueCount;
    else
        check_station(l, axes[0], axes[1]);
}

// With --fields: any number of fields, two or three of which are read.
void LineProcessor::read_fields(StationLine& l) const {
    FieldCursor cursor(l.text, format_.syntax(), format_.separator());
    const int wanted[STATION_FIELDS] = {options_.latitude_field, options_.longitude_field, options_.altitude_field};
    const int reading = options_.altitude_field != 0 ? 3 : 2;
    std::string_view values[STATION_FIELDS];
    bool found[STATION_FIELDS] = {false, false, false};
    Field field;
    int count = 0;
    while (cursor.next(field)) {
        ++count;
        for (int i = 0; i < reading; ++i) {
            if (count == wanted[i]) {
                values[i] = field.value;
                found[i] = true;
            }
        }
    }
    l.count = count;
    if (cursor.unclosed_quote()) {
        l.problem = LineProblem::UnclosedQuote;
        return;
    }
    for (int i = 0; i < reading; ++i) {
        if (!found[i]) {
            l.problem = LineProblem::FieldCount;
            return;
        }
    }
    for (int i = 0; i < reading; ++i) {
        if (values[i].empty()) {
            l.problem = LineProblem::EmptyField;
            l.bad_field = i;
            return;
        }
    }
    Axis axes[2] = {Axis::Unsaid, Axis::Unsaid};
    for (int i = 0; i < reading; ++i) {
        const Axis axis = read_number(l, i, values[i]);
        if (i < 2) axes[i] = axis;
    }
    check_station(l, axes[0], axes[1]);
}

// The first station line: a CSV header when both of its station fields are
// there and neither reads as a number.
// With fields named in --fields, the line that names them is the header.
void LineProcessor::decide_header(StationLine& l) {
    header_pending_ = false;
    const bool unread = l.problem == LineProblem::BadNumber || l.problem == LineProblem::BadAngle;
    const bool header = names_resolved_ || (options_.csv && unread && !l.read[0] && !l.read[1]);
    l.role = header ? LineRole::HeaderPassedThrough : LineRole::HeaderFirst;
}

// With a semicolon delimiter the numbers are written with a decimal comma
// when the first row's station fields have one.
void LineProcessor::decide_decimal_mark(const StationLine& l) {
    decimal_pending_ = false;
    bool comma = false;
    if (options_.keep_fields) {
        const int wanted[STATION_FIELDS] = {options_.latitude_field, options_.longitude_field, options_.altitude_field};
        FieldCursor cursor(l.text, format_.syntax(), format_.separator());
        Field field;
        for (int column = 1; cursor.next(field); ++column)
            for (const int w : wanted)
                if (w == column && field.value.find(',') != std::string_view::npos) comma = true;
    } else {
        FieldCursor cursor(l.text, format_.syntax(), format_.separator());
        Field field;
        for (int column = 1; column <= 2 && cursor.next(field); ++column)
            if (field.value.find(',') != std::string_view::npos) comma = true;
    }
    format_.set_decimal_comma_output(comma);
}

void LineProcessor::compute_batch() {
    if (options_.inverse) {
        for (std::size_t i = 0; i < batch_size_; ++i) {
            StationLine& l = batch_[i];
            if (!l.computable()) continue;
            const Result<GeographicPosition> r = to_geographic(l.inputs[0], l.inputs[1]);
            if (r) {
                l.inverse = *r;
            } else {
                l.problem = LineProblem::Fault;
                l.fault = r.fault();
            }
            if (l.problem == LineProblem::None) l.latitude_outside = beyond_the_poles(l.inputs[0]);
        }
        return;
    }
    // The batch's stations together, on this thread: the calling thread of a
    // run, or one of the pool's when the chunk is one piece of many.
    std::size_t n = 0;
    for (std::size_t i = 0; i < batch_size_; ++i) {
        const StationLine& l = batch_[i];
        if (!l.computable()) continue;
        latitudes_[n] = l.inputs[0];
        longitudes_[n] = l.inputs[1];
        altitudes_[n] = l.inputs[ALTITUDE];
        ++n;
    }
    if (n == 0) return;
    const std::span<const Real> latitudes(latitudes_.get(), n), longitudes(longitudes_.get(), n);
    const std::span<StationResult> results(results_.get(), n);
    if (options_.altitude_field != 0)
        compute_stations(latitudes, longitudes, std::span<const Real>(altitudes_.get(), n), results, 1);
    else
        compute_stations(latitudes, longitudes, options_.altitude_km, results, 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < batch_size_; ++i) {
        StationLine& l = batch_[i];
        if (!l.computable()) continue;
        const StationResult& r = results_[k++];
        if (r) {
            l.forward = r.values;
            l.latitude_outside = beyond_the_poles(l.inputs[0]);
        } else {
            l.problem = LineProblem::Fault;
            l.fault = r.fault;
        }
    }
}

std::uint64_t LineProcessor::write_batch(TextBuffer& out, TextBuffer& messages) {
    std::uint64_t failed = 0;
    for (std::size_t i = 0; i < batch_size_; ++i) {
        const StationLine& l = batch_[i];
        if (l.role == LineRole::HeaderPassedThrough) {
            format_.passed_header(out, l.text);
            continue;
        }
        if (l.role == LineRole::HeaderFirst) format_.header(out, l.count);
        format_.row(out, l);
        if (l.problem != LineProblem::None) {
            ++failed;
            format_.message(messages, l);
        } else if (l.latitude_outside) {
            format_.message(messages, l);
        }
    }
    batch_size_ = 0;
    return failed;
}

std::uint64_t LineProcessor::reject_long_line(std::string_view prefix, std::uint64_t line, TextBuffer& out,
                                              TextBuffer& messages) {
    write_pending_header(out);
    format_.long_line(out, messages, prefix, line, MAX_LINE_BYTES);
    return 1;
}

}  // namespace magstation::table
