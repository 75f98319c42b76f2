// The line processor: see line_processor.hpp.
#include "tools/table/line_processor.hpp"

#include "tools/table/date_text.hpp"
#include "tools/table/double_text.hpp"
#include "tools/table/encoding.hpp"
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
      results_(new StationResult[BATCH_LINES]) {
    if (options_.model) {
        point_latitudes_.reset(new double[BATCH_LINES]);
        point_longitudes_.reset(new double[BATCH_LINES]);
        point_heights_.reset(new double[BATCH_LINES]);
        point_years_.reset(new double[BATCH_LINES]);
        point_results_.assign(BATCH_LINES, Result<FieldValues>(Fault()));
    }
}

LineProcessor::LineProcessor(const LineProcessor& other) : LineProcessor(other.options_) {
    format_ = other.format_;
    first_line_pending_ = other.first_line_pending_;
    header_pending_ = other.header_pending_;
    decimal_pending_ = other.decimal_pending_;
    names_resolved_ = other.names_resolved_;
    refusal_ = other.refusal_;
}

void LineProcessor::header(TextBuffer& out) const { format_.header(out); }

void LineProcessor::write_pending_header(TextBuffer& out) {
    if (!header_pending_) return;
    format_.header(out);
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

// Whether a field reads as a number or a coordinate, or is the tool's nan.
// An empty one does not (as pandas writes its index, a header may begin
// with an empty name).
bool LineProcessor::reads_as_coordinate(std::string_view value) const {
    if (value.empty()) return false;
    const bool decimal_comma = options_.csv && options_.delimiter == ';';
    Angle angle;
    std::string message;
    return is_nan_text(value) || read_angle(value, decimal_comma, angle, message) == AngleProblem::None;
}

// A line of words alone: every field holds a letter (of ASCII: a word of
// other bytes alone is more likely garbage than a name) and none reads as
// a number or a coordinate ("lat lon", "code name latitude longitude").
bool LineProcessor::is_header_of_words(std::string_view text) const {
    FieldCursor cursor(text, format_.syntax(), format_.separator());
    Field field;
    while (cursor.next(field)) {
        const std::string_view value = field.value;
        const bool letter = std::any_of(value.begin(), value.end(),
                                        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
        if (!letter || reads_as_coordinate(value)) return false;
    }
    return true;
}

// Without --fields, a header line of more than two columns: the columns of
// the station by their names. False, with the refusal, when it has none.
bool LineProcessor::find_station_columns(std::string_view text) {
    static constexpr std::string_view LATITUDES[] = {"lat", "latitude"};
    static constexpr std::string_view LONGITUDES[] = {"lon", "long", "longitude"};
    static constexpr std::string_view GM_LATITUDES[] = {"gm_lat", "gm_lat_raw"};
    static constexpr std::string_view GM_LONGITUDES[] = {"gm_long", "gm_long_raw"};
    using Names = std::span<const std::string_view>;
    const Names latitudes = options_.inverse ? Names(GM_LATITUDES) : Names(LATITUDES);
    const Names longitudes = options_.inverse ? Names(GM_LONGITUDES) : Names(LONGITUDES);
    const auto one_of = [](std::string_view name, Names names) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view n) { return equal_ignoring_case(name, n); });
    };
    FieldCursor cursor(text, options_.csv ? FieldSyntax::Csv : FieldSyntax::Blanks, options_.delimiter);
    Field field;
    char buffer[FIELD_READ_MAX];
    int latitude = 0, longitude = 0, columns = 0;
    while (cursor.next(field)) {
        ++columns;
        const std::string_view name = unescaped(field, buffer, sizeof buffer);
        if (latitude == 0 && one_of(name, latitudes)) latitude = columns;
        if (longitude == 0 && one_of(name, longitudes)) longitude = columns;
    }
    if (latitude == 0 || longitude == 0) {
        refusal_ = "the header line \"" + std::string(text.substr(0, SHOWN_TEXT_MAX)) +
                   (text.size() > SHOWN_TEXT_MAX ? "...\"" : "\"") + " has " + std::to_string(columns) +
                   " columns and none named " + std::string(latitude == 0 ? latitudes[0] : longitudes[0]) +
                   ": give the station's columns with --fields";
        return false;
    }
    options_.keep_fields = true;
    options_.latitude_field = latitude;
    options_.longitude_field = longitude;
    names_resolved_ = true;
    return true;
}

// The first station line is here: with --csv, the delimiter it shows
// unless --delimiter gave one, and with a semicolon the decimal mark is
// still to decide, unless an option gave it.
void LineProcessor::take_delimiter(char detected) {
    first_line_pending_ = false;
    if (options_.csv && options_.delimiter == 0) options_.delimiter = detected;
    decimal_pending_ =
        options_.csv && options_.delimiter == ';' && options_.decimal_mark == Options::DecimalMark::Decide;
}

// The first station line: it gives the CSV delimiter, unless --delimiter
// does, and the numbers of the fields that --fields names, or without
// --fields those of a header line's station columns.
void LineProcessor::first_line(std::string_view text) {
    take_delimiter(detect_delimiter(text));
    format_ = RowFormat(options_);
    bool named = false;
    for (const std::string& name : options_.field_names) named = named || !name.empty();
    if (named) {
        int* const numbers[STATION_FIELDS] = {&options_.latitude_field, &options_.longitude_field,
                                              &options_.altitude_field, &options_.date_field};
        for (int i = 0; i < STATION_FIELDS; ++i) {
            const std::string& name = options_.field_names[i];
            if (name.empty()) continue;
            FieldCursor cursor(text, format_.syntax(), format_.separator());
            Field field;
            char buffer[FIELD_READ_MAX];
            int column = 0, found = 0;
            while (found == 0 && cursor.next(field)) {
                ++column;
                if (equal_ignoring_case(unescaped(field, buffer, sizeof buffer), name)) found = column;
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
    } else if (!options_.keep_fields) {
        // A header line of more than two columns names the station's.
        FieldCursor cursor(text, options_.csv ? FieldSyntax::Csv : FieldSyntax::Blanks, options_.delimiter);
        Field field;
        char buffer[FIELD_READ_MAX];
        int columns = 0;
        bool numbers = false;
        while (cursor.next(field)) {
            if (++columns <= 2) numbers = numbers || reads_as_coordinate(unescaped(field, buffer, sizeof buffer));
        }
        const bool header = options_.csv ? !numbers : is_header_of_words(text);
        if (columns > 2 && header && !find_station_columns(text)) return;
    }
    format_ = RowFormat(options_);
}

// The first station line is over the length limit: the delimiter comes from
// all of it, and no name can be read from it.
void LineProcessor::first_long_line(const DelimiterCensus& census, std::uint64_t line) {
    take_delimiter(census.delimiter());
    for (const std::string& name : options_.field_names) {
        if (!name.empty()) {
            refusal_ = "--fields: the header line, line " + std::to_string(line) + ", is longer than " +
                       std::to_string(MAX_LINE_BYTES) + " bytes";
            return;
        }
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
    const LineEncodingFound encoding = line_encoding(text);
    l.encoding = encoding.encoding;
    l.bad_byte = encoding.byte;
    if (options_.keep_fields)
        read_fields(l);
    else
        read_values(l);
    if (l.encoding == LineEncoding::Neither) {  // nothing of it is read
        l.problem = LineProblem::Encoding;
        l.read[0] = l.read[1] = l.read[2] = false;
    }
    if (header_pending_) {
        decide_header(l);
        if (!refusal_.empty()) {  // nothing of the line goes out
            --batch_size_;
            return;
        }
    }
    if (decimal_pending_ && l.role != LineRole::HeaderPassedThrough) decide_decimal_mark(l);
    // A CSV row of more fields than the header line's cannot be placed.
    if (options_.keep_fields && format_.syntax() == FieldSyntax::Csv && l.role == LineRole::Station &&
        format_.input_width_decided() && l.count > format_.input_width() && l.problem != LineProblem::UnclosedQuote &&
        l.problem != LineProblem::Encoding)
        l.problem = LineProblem::FieldsBeyond;
}

// A coordinate or (i = ALTITUDE) the altitude: `value` as written, `text`
// what is read (a quoted field's "" made "). A plain number is read at
// once; only a text that is none is tried as "nan" and as a coordinate of
// another form. Returns the hemisphere letter's axis.
Axis LineProcessor::read_number(StationLine& l, int i, std::string_view value, std::string_view text) const {
    // A cp1252 field is read in UTF-8, its degree sign 0xB0 as U+00B0.
    char converted[utf8_size_bound(FIELD_READ_MAX)];
    if (l.encoding == LineEncoding::Cp1252 && text.size() <= FIELD_READ_MAX)
        text = std::string_view(converted, cp1252_to_utf8(text, converted));
    char buffer[DECIMAL_COMMA_TEXT_MAX];
    const bool decimal_comma = format_.decimal_comma_input();
    std::string_view number = text;
    if (decimal_comma && text.size() <= sizeof buffer && text.find(',') != std::string_view::npos) {
        std::memcpy(buffer, text.data(), text.size());
        std::replace(buffer, buffer + text.size(), ',', '.');
        number = std::string_view(buffer, text.size());
    }
    if (options_.model) return read_model_number(l, i, value, number, text);
    // A coordinate that begins with a hemisphere letter goes to the
    // coordinate reader: it is never a plain number.
    const ReadError error = i == ALTITUDE ? tools::read_height(number, options_.altitude_unit, l.inputs[i])
                            : begins_with_hemisphere(text) ? ReadError::NotANumber
                                                           : read_real(number, l.inputs[i]);
    return settle<Angle>(l, i, value, text, error, l.inputs[i], Real(std::numeric_limits<float>::quiet_NaN()));
}

// read_number for a dated model: the same forms and problems, the values
// read as doubles. `number` is `text` with a decimal comma made a point.
Axis LineProcessor::read_model_number(StationLine& l, int i, std::string_view value, std::string_view number,
                                      std::string_view text) const {
    const ReadError error =
        i == ALTITUDE
            ? read_double(number, options_.altitude_unit == tools::HeightUnit::Metres ? -3 : 0, l.coordinates[i])
        : begins_with_hemisphere(text) ? ReadError::NotANumber
                                       : read_double(number, 0, l.coordinates[i]);
    return settle<DoubleAngle>(l, i, value, text, error, l.coordinates[i], std::numeric_limits<double>::quiet_NaN());
}

// After a field's plain reading gave `error`: the field read, or "nan", or
// a coordinate of another form (degrees, minutes and seconds, a hemisphere
// letter) into `target`, or the line's first problem noted. AngleValue is
// the coordinate reader's result for `target`'s type.
template <class AngleValue, class Value>
Axis LineProcessor::settle(StationLine& l, int i, std::string_view value, std::string_view text, ReadError error,
                           Value& target, Value nan) const {
    if (i == ALTITUDE) l.altitude_text = value;
    if (error == ReadError::None) {
        l.read[i] = true;
        return Axis::Unsaid;
    }
    if (is_nan_text(text)) {
        target = nan;
        if (l.nan_field < 0) l.nan_field = static_cast<std::int8_t>(i);
        return Axis::Unsaid;
    }
    if (i != ALTITUDE) {
        AngleValue angle;
        std::string message;
        const AngleProblem problem = read_angle(text, format_.decimal_comma_input(), angle, message);
        if (problem == AngleProblem::None) {
            target = angle.degrees;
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

// The date field of a dated model's row: a date, or "nan".
void LineProcessor::read_date_field(StationLine& l, std::string_view value, std::string_view text) const {
    std::string message;
    if (read_date(text, format_.decimal_comma_input(), l.year, message) == DateProblem::None) return;
    if (is_nan_text(text)) {
        if (l.nan_field < 0) l.nan_field = static_cast<std::int8_t>(DATE);
        return;
    }
    if (l.bad_field < 0) {
        l.bad_field = DATE;
        l.bad_value = value;
        l.angle_message = std::move(message);
    }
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
        std::swap(l.coordinates[0], l.coordinates[1]);
        std::swap(l.read[0], l.read[1]);
        if (l.nan_field == 0 || l.nan_field == 1) l.nan_field = static_cast<std::int8_t>(1 - l.nan_field);
    }
    if (l.nan_field >= 0) {
        l.problem = LineProblem::NanInput;
        l.bad_field = l.nan_field;
        return;
    }
    if (l.read[ALTITUDE] &&
        !(options_.model ? height_in_model_range(l.coordinates[ALTITUDE]) : altitude_in_range(l.inputs[ALTITUDE])))
        l.problem = LineProblem::AltitudeRange;
}

// Without --fields: exactly two values; with --csv and a semicolon
// delimiter, two fields.
void LineProcessor::read_values(StationLine& l) {
    SplitLine split;
    std::string_view texts[2];
    if (format_.syntax() == FieldSyntax::Csv) {
        split.kind = SplitLine::Values;
        FieldCursor cursor(l.text, FieldSyntax::Csv, format_.separator());
        Field field;
        while (cursor.next(field)) {
            if (field.value.empty()) split.empty_value = true;
            if (split.count < 2) {
                split.fields[split.count] = field.value;
                texts[split.count] = unescaped(field, unescaped_[split.count], FIELD_READ_MAX);
            }
            ++split.count;
        }
        if (cursor.unclosed_quote()) {
            l.count = split.count;
            l.problem = LineProblem::UnclosedQuote;
            return;
        }
    } else {
        split = split_values(l.text);
        texts[0] = split.fields[0];
        texts[1] = split.fields[1];
    }
    l.count = split.count;
    Axis axes[2] = {Axis::Unsaid, Axis::Unsaid};
    for (int i = 0; i < 2 && i < split.count; ++i)
        if (!split.fields[i].empty()) axes[i] = read_number(l, i, split.fields[i], texts[i]);
    if (split.empty_value)
        l.problem = LineProblem::EmptyValue;
    else if (split.count != 2)
        l.problem = LineProblem::ValueCount;
    else
        check_station(l, axes[0], axes[1]);
}

// With --fields: any number of fields, two to four of which are read.
void LineProcessor::read_fields(StationLine& l) {
    FieldCursor cursor(l.text, format_.syntax(), format_.separator());
    const int wanted[STATION_FIELDS] = {options_.latitude_field, options_.longitude_field, options_.altitude_field,
                                        options_.date_field};
    const int reading = options_.date_field != 0 ? 4 : options_.altitude_field != 0 ? 3 : 2;
    std::string_view values[STATION_FIELDS], texts[STATION_FIELDS];
    // A date field without a height field: the third is none.
    bool found[STATION_FIELDS] = {false, false, wanted[ALTITUDE] == 0, false};
    Field field;
    int count = 0;
    while (cursor.next(field)) {
        ++count;
        for (int i = 0; i < reading; ++i) {
            if (wanted[i] != 0 && count == wanted[i]) {
                values[i] = field.value;
                texts[i] = unescaped(field, unescaped_[i], FIELD_READ_MAX);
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
        if (wanted[i] != 0 && values[i].empty()) {
            l.problem = LineProblem::EmptyField;
            l.bad_field = i;
            return;
        }
    }
    Axis axes[2] = {Axis::Unsaid, Axis::Unsaid};
    for (int i = 0; i < reading; ++i) {
        if (wanted[i] == 0) continue;
        if (i == DATE) {
            read_date_field(l, values[i], texts[i]);
            continue;
        }
        const Axis axis = read_number(l, i, values[i], texts[i]);
        if (i < 2) axes[i] = axis;
    }
    check_station(l, axes[0], axes[1]);
}

// The first station line: the input's header (see expect_header), or the
// first station, under the tool's header line. Either gives the columns
// that every row's inputs fill.
void LineProcessor::decide_header(StationLine& l) {
    header_pending_ = false;
    bool header = names_resolved_;
    if (!header && l.problem != LineProblem::Encoding) {
        const bool unread = l.problem == LineProblem::BadNumber || l.problem == LineProblem::BadAngle;
        header = options_.csv ? unread && !l.read[0] && !l.read[1] : is_header_of_words(l.text);
    }
    l.role = header ? LineRole::HeaderPassedThrough : LineRole::HeaderFirst;
    if (!options_.keep_fields) return;
    if (header && format_.needed_fields() > l.count) {
        refusal_ = "--fields: column " + std::to_string(format_.needed_fields()) + " is beyond the header line's " +
                   std::to_string(l.count) + " columns";
        return;
    }
    format_.set_input_width(header ? l.count : std::max(l.count, format_.needed_fields()));
    if (header && options_.altitude_field != 0) {
        // The altitude column's name says its unit.
        FieldCursor cursor(l.text, format_.syntax(), format_.separator());
        Field field;
        char buffer[FIELD_READ_MAX];
        for (int column = 1; cursor.next(field); ++column) {
            if (column == options_.altitude_field)
                options_.altitude_unit = altitude_unit_of(unescaped(field, buffer, sizeof buffer));
        }
        format_.set_altitude_unit(options_.altitude_unit);
    }
}

// With a semicolon delimiter the numbers are written with a decimal comma,
// unless the first row's station fields show a decimal point and no
// decimal comma.
void LineProcessor::decide_decimal_mark(const StationLine& l) {
    decimal_pending_ = false;
    bool comma = false, point = false;
    const auto look = [&](std::string_view value) {
        comma = comma || value.find(',') != std::string_view::npos;
        point = point || value.find('.') != std::string_view::npos;
    };
    FieldCursor cursor(l.text, format_.syntax(), format_.separator());
    Field field;
    if (options_.keep_fields) {
        const int wanted[STATION_FIELDS] = {options_.latitude_field, options_.longitude_field, options_.altitude_field,
                                            options_.date_field};
        for (int column = 1; cursor.next(field); ++column)
            for (const int w : wanted)
                if (w == column) look(field.value);
    } else {
        for (int column = 1; column <= 2 && cursor.next(field); ++column) look(field.value);
    }
    format_.set_decimal_comma_output(comma || !point);
}

// With --model: the batch's points together, on this thread, each at its
// height and date or the options'.
void LineProcessor::compute_model_batch() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < batch_size_; ++i) {
        const StationLine& l = batch_[i];
        if (!l.computable()) continue;
        point_latitudes_[n] = l.coordinates[0];
        point_longitudes_[n] = l.coordinates[1];
        point_heights_[n] = options_.altitude_field != 0 ? l.coordinates[ALTITUDE] : options_.height_km;
        point_years_[n] = options_.date_field != 0 ? l.year : options_.year;
        ++n;
    }
    if (n == 0) return;
    const auto points = [n](const std::unique_ptr<double[]>& values) {
        return std::span<const double>(values.get(), n);
    };
    options_.model->compute(points(point_latitudes_), points(point_longitudes_), points(point_heights_),
                            points(point_years_), std::span<Result<FieldValues>>(point_results_.data(), n), 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < batch_size_; ++i) {
        StationLine& l = batch_[i];
        if (!l.computable()) continue;
        const Result<FieldValues>& r = point_results_[k++];
        if (r) {
            l.field = *r;
        } else {
            l.problem = LineProblem::Fault;
            l.fault = r.fault();
        }
    }
}

void LineProcessor::compute_batch() {
    if (options_.model) {
        compute_model_batch();
        return;
    }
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
        if (l.role == LineRole::HeaderFirst) format_.header(out);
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

std::uint64_t LineProcessor::reject_long_line(std::string_view prefix, const DelimiterCensus& census,
                                              std::uint64_t line, TextBuffer& out, TextBuffer& messages) {
    if (!refusal_.empty()) return 0;
    if (first_line_pending_) {
        first_long_line(census, line);
        if (!refusal_.empty()) return 0;
    }
    if (header_pending_ && options_.keep_fields) {
        // The line is the first station line: the header names as many
        // fields as it has, where they can be counted.
        const int fields =
            format_.syntax() == FieldSyntax::Csv
                ? static_cast<int>(std::min<std::uint64_t>(census.fields(format_.separator()), MAX_FIELD_NUMBER))
                : 0;
        format_.set_input_width(std::max(fields, format_.needed_fields()));
    }
    write_pending_header(out);
    format_.long_line(out, messages, prefix, line, MAX_LINE_BYTES);
    return 1;
}

}  // namespace magstation::table
