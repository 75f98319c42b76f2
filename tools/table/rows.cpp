// Header lines, rows and messages: see rows.hpp.
#include "tools/table/rows.hpp"

#include "tools/table/double_text.hpp"
#include "tools/table/status.hpp"

#include "magstation/quantities.hpp"
#include "magstation/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace magstation::table {

namespace {

constexpr std::string_view FORWARD_INPUTS[] = {"lat", "lon", "alt_km", "date"};
constexpr std::string_view INVERSE_INPUTS[] = {"gm_lat", "gm_long", "alt_km", "date"};
constexpr std::string_view MODEL_INPUTS[] = {"lat", "lon", "height_km", "date"};
constexpr std::string_view INVERSE_RESULTS[] = {"lat", "lon"};
static_assert(std::size(FORWARD_INPUTS) == STATION_FIELDS && std::size(MODEL_INPUTS) == STATION_FIELDS);

// A dated model's results: every value of FieldValues, in its order.
struct ModelColumn {
    std::string_view name;
    Real FieldValues::*member;
};
constexpr ModelColumn MODEL_RESULTS[] = {
    {"x_north", &FieldValues::x_north}, {"y_east", &FieldValues::y_east},
    {"z_down", &FieldValues::z_down},   {"h", &FieldValues::h},
    {"f_total", &FieldValues::f_total}, {"dec", &FieldValues::dec},
    {"dip", &FieldValues::dip},         {"modip", &FieldValues::modip},
    {"fh", &FieldValues::fh},           {"gm_lat", &FieldValues::gm_lat},
    {"gm_long", &FieldValues::gm_long},
};
static_assert(std::size(MODEL_RESULTS) * sizeof(Real) == sizeof(FieldValues));

// The forward results are the catalogue's quantities: its stored values,
// and with --all the others after them, each in the catalogue's order.
constexpr std::size_t STORED_RESULTS = stored_quantity_count();

// Calls column(name) for each forward result column, in order.
template <class Column>
void forward_result_columns(bool all, Column&& column) {
    for (const Quantity& q : QUANTITIES)
        if (q.thousandths) column(q.name);
    if (all)
        for (const Quantity& q : QUANTITIES)
            if (!q.thousandths) column(q.name);
}

// Room that any one row needs besides the input fields it keeps: at most
// the two inputs and every quantity (or a dated model's values), and their
// separators.
constexpr std::size_t ROW_MAX = (2 + QUANTITY_COUNT) * (NUMBER_TEXT_MAX + 1) + 1;
static_assert(std::size(MODEL_RESULTS) <= QUANTITY_COUNT && DOUBLE_TEXT_MAX <= NUMBER_TEXT_MAX);

// Room for one message of a line.
constexpr std::size_t MESSAGE_MAX = 2 * (SHOWN_TEXT_MAX * 4 + 8) + SHOWN_TEXT_MAX + 256;

// The width of the dialogue's result fields.
constexpr std::size_t SCREEN_WIDTH = 8;

char* write_unsigned(std::uint64_t v, char* out) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A value as the dialogue's fixed field of width 8 shows it (see
// fixed_field_layout), without the blanks that right-justify it.
char* screen_field(Real value, int decimals, char* out) {
    char text[FIXED_TEXT_MAX];
    const std::size_t n = fixed_point_text(value, decimals, text);
    const FixedFieldLayout field =
        fixed_field_layout(value, static_cast<std::int64_t>(n), static_cast<int>(SCREEN_WIDTH));
    std::memcpy(out, text, field.shown);
    std::memset(out + field.shown, field.fill, field.filled);
    return out + field.shown + field.filled;
}

// Formats one row at a place with room for it.
class Row {
public:
    Row(char* p, char separator) : p_(p), separator_(separator) {}

    template <char* (*Format)(Real, char*)>
    void number(Real value) {
        next();
        p_ = Format(value, p_);
    }
    // A column that `format(place)` writes, returning its end.
    template <class Format>
    void column(Format&& format) {
        next();
        p_ = format(p_);
    }
    void nan(int count = 1) {
        for (int i = 0; i < count; ++i) {
            next();
            p_ = put(p_, "nan");
        }
    }
    void text(std::string_view t) {
        next();
        p_ = put(p_, t);
    }
    char*& place() { return p_; }
    // Marks the place as after a column.
    void columns_written() { first_ = false; }
    char* end() {
        *p_++ = '\n';
        return p_;
    }

private:
    void next() {
        if (!first_) *p_++ = separator_;
        first_ = false;
    }
    char* p_;
    char separator_;
    bool first_ = true;
};

// The text of a line for a message: control bytes other than a tab as \xHH,
// and at most SHOWN_TEXT_MAX bytes of it; a cp1252 line's text in UTF-8,
// and of a line in neither encoding every byte beyond ASCII as \xHH.
char* shown_text(char* p, std::string_view text, bool cut, LineEncoding encoding = LineEncoding::Utf8) {
    *p++ = '"';
    const bool longer = text.size() > SHOWN_TEXT_MAX;
    if (longer) text = text.substr(0, SHOWN_TEXT_MAX);
    char converted[utf8_size_bound(SHOWN_TEXT_MAX)];
    if (encoding == LineEncoding::Cp1252) text = std::string_view(converted, cp1252_to_utf8(text, converted));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f || (byte >= 0x80 && encoding == LineEncoding::Neither)) {
            constexpr char HEX[] = "0123456789abcdef";
            p[0] = '\\';
            p[1] = 'x';
            p[2] = HEX[byte >> 4];
            p[3] = HEX[byte & 15];
            p += 4;
        } else {
            *p++ = c;
        }
    }
    if (longer || cut) p = put(p, "...");
    *p++ = '"';
    return p;
}

// "magstation-table: line N: "TEXT": "
char* message_start(char* p, std::uint64_t line, std::string_view text, bool cut,
                    LineEncoding encoding = LineEncoding::Utf8) {
    p = put(p, TOOL_NAME);
    p = put(p, ": line ");
    p = write_unsigned(line, p);
    p = put(p, ": ");
    p = shown_text(p, text, cut, encoding);
    return put(p, ": ");
}

// A number column with its decimal point a comma, quoted when the comma
// is also the delimiter.
char* decimal_comma_column(char* out, std::string_view number, char separator) {
    const bool quoted = separator == ',' && number.find('.') != std::string_view::npos;
    if (quoted) *out++ = '"';
    for (const char c : number) *out++ = c == '.' ? ',' : c;
    if (quoted) *out++ = '"';
    return out;
}

}  // namespace

// Without --fields a comma or tab CSV is read as values are (blanks, tabs
// and a comma); a semicolon CSV divides CSV fields, since a comma in it is a
// decimal comma.
RowFormat::RowFormat(const Options& options)
    : options_(options),
      syntax_(options.csv && (options.keep_fields || options.delimiter == ';') ? FieldSyntax::Csv
                                                                               : FieldSyntax::Blanks),
      separator_(options.csv ? (options.delimiter != 0 ? options.delimiter : ',') : ' '),
      decimal_comma_input_(options.csv && options.delimiter == ';'),
      decimal_comma_output_(options.decimal_mark == Options::DecimalMark::Comma) {}

// The names of the inputs, for the header line and the messages.
const std::string_view* RowFormat::input_names() const {
    return options_.model ? MODEL_INPUTS : options_.inverse ? INVERSE_INPUTS : FORWARD_INPUTS;
}

// Calls column(name) for each result column, in order.
template <class Column>
void RowFormat::result_names(Column&& column) const {
    if (options_.model) {
        for (const ModelColumn& c : MODEL_RESULTS) column(c.name);
    } else if (options_.inverse) {
        for (auto name : INVERSE_RESULTS) column(name);
    } else {
        forward_result_columns(options_.all, column);
    }
}

int RowFormat::result_columns() const {
    if (options_.model) return static_cast<int>(std::size(MODEL_RESULTS));
    if (options_.inverse) return static_cast<int>(std::size(INVERSE_RESULTS));
    return static_cast<int>(options_.all ? QUANTITY_COUNT : STORED_RESULTS);
}

int RowFormat::needed_fields() const {
    return std::max({options_.latitude_field, options_.longitude_field, options_.altitude_field, options_.date_field});
}

void RowFormat::header(TextBuffer& out) const {
    const std::string_view* inputs = input_names();
    if (!options_.csv) out.append("# ");
    bool first = true;
    auto column = [&](std::string_view name) {
        if (!first) out.append(std::string_view(&separator_, 1));
        first = false;
        out.append(name);
    };
    if (options_.keep_fields) {
        const int fields = input_width();
        for (int i = 1; i <= fields; ++i) {
            if (i == options_.latitude_field) {
                column(inputs[0]);
            } else if (i == options_.longitude_field) {
                column(inputs[1]);
            } else if (i == options_.altitude_field) {
                column(inputs[ALTITUDE]);
            } else if (i == options_.date_field) {
                column(inputs[DATE]);
            } else {
                char name[16];
                const int n = std::snprintf(name, sizeof name, "field%d", i);
                column(std::string_view(name, static_cast<std::size_t>(n)));
            }
        }
    } else {
        column(inputs[0]);
        column(inputs[1]);
    }
    result_names(column);
    out.append("\n");
}

void RowFormat::passed_header(TextBuffer& out, std::string_view line) const {
    char* p = out.room(ROW_MAX + 2 * line.size() + 256);
    if (!options_.csv) p = put(p, "# ");
    kept_fields(p, line, 0);
    auto column = [&](std::string_view name) {
        *p++ = separator_;
        p = put(p, name);
    };
    result_names(column);
    *p++ = '\n';
    out.commit(p);
}

// The line's fields as written, joined by the separator of the output; as
// CSV a field that must be quoted and is not (a quote in it, or text after
// its closing quote) is quoted, and with `width` empty fields follow up to
// that many. Writes at most 2 * text.size() + 2 * width + 2 bytes.
void RowFormat::kept_fields(char*& p, std::string_view text, int width) const {
    FieldCursor cursor(text, syntax_, separator_);
    Field field;
    int count = 0;
    while (cursor.next(field)) {
        if (count++ > 0) *p++ = separator_;
        p = syntax_ == FieldSyntax::Csv && !field.whole ? put_csv_text(p, field.raw, separator_) : put(p, field.raw);
    }
    if (syntax_ == FieldSyntax::Csv)
        for (; count < width; ++count) *p++ = separator_;
}

// With --fields a line whose fields cannot be placed under the header's
// names keeps none of them.
bool RowFormat::placed(const StationLine& l) const {
    return l.problem != LineProblem::FieldsBeyond && l.problem != LineProblem::UnclosedQuote &&
           l.problem != LineProblem::Encoding;
}

// The numbers from `numbers` to `end`, their decimal points made commas.
void RowFormat::decimal_commas(char* numbers, char*& end) const {
    if (separator_ != ',') {
        std::replace(numbers, end, '.', ',');
        return;
    }
    char copy[ROW_MAX];
    const std::string_view written(copy, static_cast<std::size_t>(end - numbers));
    std::memcpy(copy, numbers, written.size());
    char* p = numbers;
    for (std::size_t at = 0; at <= written.size();) {
        const std::size_t comma = std::min(written.find(',', at), written.size());
        if (at > 0) *p++ = ',';
        p = decimal_comma_column(p, written.substr(at, comma - at), separator_);
        at = comma + 1;
    }
    end = p;
}

void RowFormat::row(TextBuffer& out, const StationLine& l) const {
    const int width = options_.keep_fields ? input_width() : 2;
    Row row(out.room(ROW_MAX + 2 * l.text.size() + 4 * static_cast<std::size_t>(width + result_columns()) + 16),
            separator_);
    char* numbers = row.place();  // the columns from here are numbers
    if (options_.keep_fields && !placed(l)) {
        row.nan(width);
        numbers = row.place();
    } else if (options_.keep_fields) {
        kept_fields(row.place(), l.text, width);
        row.columns_written();
        numbers = row.place();
    } else {
        for (int i = 0; i < 2; ++i) {
            if (!l.read[i])
                row.nan();
            else if (options_.model)
                row.column([&](char* p) { return format_shortest_double(l.coordinates[i], p); });
            else
                row.number<format_shortest>(l.inputs[i]);
        }
    }
    if (l.problem != LineProblem::None) {
        row.nan(result_columns());
    } else if (options_.model) {
        // Each value in the fewest digits that read back as it with --csv,
        // in nine significant digits otherwise, as the unrounded columns of
        // --all.
        for (const ModelColumn& c : MODEL_RESULTS) {
            if (options_.csv)
                row.number<format_shortest>(l.field.*c.member);
            else
                row.number<format_nine_digits>(l.field.*c.member);
        }
    } else if (options_.inverse) {
        row.number<format_nine_digits>(l.inverse.latitude);
        row.number<format_nine_digits>(l.inverse.longitude);
    } else {
        // The columns of forward_result_columns: the stored values as the
        // dialogue shows them or as thousandths, then with --all the others.
        const StationValues& v = l.forward;
        for (const Quantity& q : QUANTITIES) {
            if (!q.thousandths) continue;
            const Real r = v.*q.member;
            if (options_.screen)
                row.column([&](char* p) { return screen_field(r, q.dialogue_decimals, p); });
            else
                row.number<format_thousandths>(r);
        }
        if (options_.all)
            for (const Quantity& q : QUANTITIES)
                if (!q.thousandths) row.number<format_nine_digits>(v.*q.member);
    }
    if (decimal_comma_output_) decimal_commas(numbers, row.place());
    out.commit(row.end());
}

void RowFormat::message(TextBuffer& messages, const StationLine& l) const {
    if (l.problem == LineProblem::None && !l.latitude_outside) return;
    const std::string_view* inputs = input_names();
    char* p = message_start(messages.room(MESSAGE_MAX), l.number, l.text, false, l.encoding);
    char text[96];
    // The bad field's name and its text as written, then ": ".
    const auto bad_field = [&](char* q) {
        q = put(q, inputs[l.bad_field]);
        *q++ = ' ';
        q = shown_text(q, l.bad_value, false, l.encoding);
        return put(q, ": ");
    };
    switch (l.problem) {
        case LineProblem::None:
            p = put(p, "warning: ");
            p = put(p, inputs[0]);
            *p++ = ' ';
            p = format_shortest(l.inputs[0], p);
            p = put(p, " is outside -90 ... 90");
            break;
        case LineProblem::EmptyValue: p = put(p, "empty value"); break;
        case LineProblem::ValueCount:
            if (l.count == 1) {
                p = put(p, "expected two numbers, found one");
            } else {
                const int n = std::snprintf(text, sizeof text, "expected two numbers, found %d", l.count);
                p = put(p, std::string_view(text, static_cast<std::size_t>(n)));
            }
            break;
        case LineProblem::FieldCount: {
            const int n =
                std::snprintf(text, sizeof text, "expected at least %d fields, found %d", needed_fields(), l.count);
            p = put(p, std::string_view(text, static_cast<std::size_t>(n)));
            break;
        }
        case LineProblem::FieldsBeyond: {
            const int n =
                std::snprintf(text, sizeof text, "expected at most %d fields, as the header line has, found %d",
                              input_width(), l.count);
            p = put(p, std::string_view(text, static_cast<std::size_t>(n)));
            break;
        }
        case LineProblem::Encoding:
            if (l.bad_byte == 0) {
                p = put(p, "a NUL byte: the line is no UTF-8 or cp1252 text (UTF-16? save the file as UTF-8)");
            } else {
                const int n = std::snprintf(text, sizeof text,
                                            "the line is neither UTF-8 nor cp1252 text (byte 0x%02X): an encoding "
                                            "problem",
                                            static_cast<unsigned>(l.bad_byte));
                p = put(p, std::string_view(text, static_cast<std::size_t>(n)));
            }
            break;
        case LineProblem::EmptyField:
            p = put(p, inputs[l.bad_field]);
            p = put(p, ": empty value");
            break;
        case LineProblem::UnclosedQuote: p = put(p, "a quoted field has no closing quote"); break;
        case LineProblem::BadNumber:
            p = bad_field(p);
            p = put(p, read_error_code(l.conversion_error));
            *p++ = ' ';
            p = put(p, read_error_text(l.conversion_error));
            break;
        case LineProblem::BadAngle:
            p = bad_field(p);
            p = put(p, std::string_view(l.angle_message).substr(0, SHOWN_TEXT_MAX));
            break;
        case LineProblem::NanInput:
            p = put(p, inputs[l.bad_field]);
            p = put(p, ": nan input");
            break;
        case LineProblem::BothLatitudes: p = put(p, "both fields are latitudes"); break;
        case LineProblem::BothLongitudes: p = put(p, "both fields are longitudes"); break;
        case LineProblem::AltitudeRange: {
            p = put(p, options_.model ? "height " : "altitude ");
            if (options_.altitude_unit == tools::HeightUnit::Metres) {
                p = put(p, l.altitude_text.substr(0, SHOWN_TEXT_MAX));
                p = put(p, " m");
            } else if (options_.model) {
                p = format_shortest_double(l.coordinates[ALTITUDE], p);
            } else {
                p = format_shortest(l.inputs[ALTITUDE], p);
            }
            p = put(p, " is outside ");
            p = put(p, options_.model ? MODEL_HEIGHT_RANGE_TEXT : ALTITUDE_RANGE_TEXT);
            break;
        }
        case LineProblem::Fault:
            p = put(p, l.fault.code());
            *p++ = ' ';
            p = put(p, l.fault.text());
            if (options_.model && l.fault == Fault::refusal(Refusal::Date)) {
                // The dates the model takes.
                p = put(p, " (");
                p = put(p, options_.model->name().substr(0, SHOWN_TEXT_MAX));
                p = put(p, ": ");
                p = format_shortest_double(options_.model->first_year(), p);
                p = put(p, " ... ");
                p = format_shortest_double(options_.model->last_year(), p);
                *p++ = ')';
            }
            break;
    }
    *p++ = '\n';
    messages.commit(p);
}

void RowFormat::long_line(TextBuffer& out, TextBuffer& messages, std::string_view prefix, std::uint64_t line,
                          std::size_t limit) const {
    Row row(out.room(ROW_MAX + 4 * static_cast<std::size_t>(input_width())), separator_);
    row.nan((options_.keep_fields ? input_width() : 2) + result_columns());
    out.commit(row.end());
    char* p = message_start(messages.room(MESSAGE_MAX), line, prefix, true);
    char reason[64];
    const int n = std::snprintf(reason, sizeof reason, "line longer than %zu bytes\n", limit);
    p = put(p, std::string_view(reason, static_cast<std::size_t>(n)));
    messages.commit(p);
}

}  // namespace magstation::table
