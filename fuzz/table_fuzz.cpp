// libFuzzer target: arbitrary bytes as the station tool's input lines,
// through the line processing and the model, and through a whole run.
//
// The first byte chooses the options:
//   bit 0: --csv (its delimiter found from the first station line);
//   bit 1: --all;  bit 2: --inverse (then neither --all nor --screen);
//   bit 3: --screen;  bit 4: --fields, with bits 5-7 choosing the latitude
//   and longitude fields and for some an altitude field (not with
//   --inverse);  without --fields, bits 5-7 choose the altitude, among them
//   heights whose arithmetic faults.
// The rest is the input.
//
// Invariants: the block processed at once and line by line gives the same
// rows, messages and failed count; one row per station line (an input's
// header line gives the header instead), or none at all when the header
// line is refused; as CSV with the input's fields, every row has as many
// columns as the header line, read as RFC 4180 reads them; each row ends in
// its result columns, all numbers or all nan, nan exactly for the failed
// lines, one failure message per failed line, line numbers rising; a whole
// run gives the same bytes (a byte-order mark before them when the input
// had one) and the status that goes with them.
#include "tools/table/line_processor.hpp"
#include "tools/table/line_split.hpp"
#include "tools/table/run.hpp"
#include "tools/table/text_buffer.hpp"

#include "magstation/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace magstation;
using namespace magstation::table;

[[noreturn]] void finding(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "table_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    __builtin_trap();
}

void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) finding(what, detail);
}

Options options_from(std::uint8_t choice) {
    Options o;
    o.csv = (choice & 1) != 0;
    o.inverse = (choice & 4) != 0;
    o.all = (choice & 2) != 0 && !o.inverse;
    o.screen = (choice & 8) != 0 && !o.inverse;
    const int pick = choice >> 5;
    if ((choice & 16) != 0) {
        constexpr int FIELDS[8][3] = {{1, 2, 0}, {2, 3, 0}, {3, 1, 0}, {2, 1, 0},
                                      {1, 3, 2}, {4, 2, 0}, {2, 5, 3}, {1, 1000, 0}};
        o.keep_fields = true;
        o.latitude_field = FIELDS[pick][0];
        o.longitude_field = FIELDS[pick][1];
        if (!o.inverse) o.altitude_field = FIELDS[pick][2];
    } else if (!o.inverse) {
        constexpr float HEIGHTS[8] = {300.0f, 0.0f, 110.0f, 35786.0f, -6378.137f, 1e20f, -1e30f, 1000.5f};
        o.altitude_km = Real(HEIGHTS[pick]);
    }
    o.jobs = 1;
    return o;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        lines.push_back(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return lines;
}

// The columns of a generated row part: separated by exactly one separator.
std::vector<std::string_view> split(std::string_view row, char separator) {
    std::vector<std::string_view> columns;
    for (;;) {
        const std::size_t at = row.find(separator);
        columns.push_back(row.substr(0, at));
        if (at == std::string_view::npos) return columns;
        row.remove_prefix(at + 1);
    }
}

// The fields of a CSV line as RFC 4180 reads them; -1 when a quote is not
// closed.
int csv_fields(std::string_view line, char delimiter) {
    int fields = 1;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                ++i;
            else
                quoted = !quoted;
        } else if (line[i] == delimiter && !quoted) {
            ++fields;
        }
    }
    return quoted ? -1 : fields;
}

bool is_number_text(std::string_view text, bool screen, bool decimal_comma) {
    if (text.empty() || text.size() >= 64) return false;
    if (screen && text == "********") return true;
    if (decimal_comma && text.find('.') != std::string_view::npos) return false;
    char buffer[64];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    if (decimal_comma)
        for (char& c : buffer)
            if (c == ',') c = '.';
    char* end = nullptr;
    std::strtod(buffer, &end);
    return end == buffer + text.size() && text != "nan";
}

int memory_file(std::string_view bytes) {
    const int fd = memfd_create("table_fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[1 << 14];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > MAX_LINE_BYTES) return 0;
    const Options options = options_from(data[0]);
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A whole run passes a byte-order mark at the start over: the lines are
    // what follows it.
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (input.substr(0, 3) == BOM) input.remove_prefix(3);
    const int results = options.inverse ? 2 : 5 + (options.all ? 9 : 0);

    // At once.
    LineProcessor processor(options);
    processor.expect_header();
    TextBuffer rows, messages;
    const std::uint64_t failed = processor.process(input, 1, rows, messages);
    const char separator = processor.separator();
    const bool decimal_comma = processor.decimal_comma_output();
    check(options.csv || separator == ' ', "separator without --csv");
    check(!decimal_comma || separator == ';', "decimal comma without a semicolon delimiter");

    // Line by line.
    LineProcessor single(options);
    single.expect_header();
    TextBuffer single_rows, single_messages;
    std::uint64_t single_failed = 0;
    const auto input_lines = lines_of(input);
    for (std::size_t i = 0; i < input_lines.size(); ++i)
        single_failed += single.process(input_lines[i], i + 1, single_rows, single_messages);
    check(single_failed == failed, "failed count differs line by line");
    check(single_rows.view() == rows.view(), "rows differ line by line");
    check(single_messages.view() == messages.view(), "messages differ line by line");

    std::vector<std::uint64_t> station_lines;  // the line number of each station line
    for (std::size_t i = 0; i < input_lines.size(); ++i)
        if (!is_skipped_line(input_lines[i])) station_lines.push_back(i + 1);
    const std::size_t stations = station_lines.size();

    if (!processor.refusal().empty()) {
        // The header line refused: nothing goes out, and a run ends so.
        check(rows.view().empty() && messages.view().empty() && failed == 0, "output of a refused header");
        const int in = memory_file(std::string(BOM) + std::string(input)), out = memory_file({}), err = memory_file({});
        check(run(in, out, err, options) == Status::Trouble, "run status of a refused header");
        check(contents(out).empty(), "run rows of a refused header");
        close(in);
        close(out);
        close(err);
        return 0;
    }
    const bool fields = processor.keeps_fields();

    // The header, then one row per station line.
    auto out_lines = lines_of(rows.view());
    check(rows.view().empty() || rows.view().back() == '\n', "rows without their line end");
    if (stations == 0) {
        check(out_lines.empty() && processor.header_pending(), "rows without station lines");
    } else {
        check(!processor.header_pending(), "header still pending");
        check(!out_lines.empty(), "no header");
        const bool passed_through = out_lines.size() == stations;
        check(passed_through || out_lines.size() == stations + 1, "not one row per station line");
        if (options.csv && fields) {
            const int width = csv_fields(out_lines.front(), separator);
            check(width > results, "header width", out_lines.front());
            for (const std::string_view line : out_lines)
                check(csv_fields(line, separator) == width, "a row of another width than the header", line);
        }
        out_lines.erase(out_lines.begin());
        if (passed_through) station_lines.erase(station_lines.begin());
    }
    std::vector<bool> nan_row(input_lines.size() + 1, false), station_row(input_lines.size() + 1, false);
    std::uint64_t nan_rows = 0;
    for (std::size_t i = 0; i < out_lines.size(); ++i) {
        const std::string_view row = out_lines[i];
        auto columns = split(row, separator);
        if (!fields) check(columns.size() == 2 + static_cast<std::size_t>(results), "row width", row);
        check(columns.size() >= static_cast<std::size_t>(results), "row too narrow", row);
        int nans = 0;
        for (std::size_t k = columns.size() - static_cast<std::size_t>(results); k < columns.size(); ++k) {
            if (columns[k] == "nan")
                ++nans;
            else
                check(is_number_text(columns[k], options.screen, decimal_comma), "result column not a number", row);
        }
        check(nans == 0 || nans == results, "results partly nan", row);
        nan_rows += nans != 0;
        nan_row[station_lines[i]] = nans != 0;
        station_row[station_lines[i]] = true;
        if (!fields)
            for (std::size_t k = 0; k < 2; ++k)
                check(columns[k] == "nan" || is_number_text(columns[k], false, decimal_comma), "input column", row);
    }
    check(nan_rows == failed, "nan rows and failed lines differ");

    // One message per failed line, a warning only for a computed one.
    std::uint64_t failures = 0, previous = 0;
    for (const auto message : lines_of(messages.view())) {
        constexpr std::string_view START = "magstation-table: line ";
        check(message.substr(0, START.size()) == START, "message start", message);
        const std::uint64_t number = std::strtoull(std::string(message.substr(START.size(), 20)).c_str(), nullptr, 10);
        check(number > previous && number <= input_lines.size() && station_row[number], "message line numbers",
              message);
        previous = number;
        if (nan_row[number]) {
            ++failures;
        } else {
            constexpr std::string_view WARNING = " is outside -90 ... 90";
            check(message.size() >= WARNING.size() && message.substr(message.size() - WARNING.size()) == WARNING,
                  "message of a computed line", message);
        }
    }
    check(failures == failed, "failure messages and failed lines differ");

    // A whole run: the same bytes, and the header alone for an input without
    // station lines; a byte-order mark at the start is written back.
    std::string expected = std::string(rows.view());
    if (stations == 0) {
        TextBuffer header;
        processor.header(header);
        expected = std::string(header.view());
    }
    for (const bool bom : {false, true}) {
        if (!bom && input.substr(0, 3) == BOM) continue;  // a run would pass this one over
        const int in = memory_file(bom ? std::string(BOM) + std::string(input) : std::string(input));
        const int out = memory_file({}), err = memory_file({});
        const Status status = run(in, out, err, options);
        check(status == (failed > 0 ? Status::LinesFailed : Status::Ok), "run status");
        check(contents(out) == (bom ? std::string(BOM) : "") + expected, "run rows");
        check(contents(err) == messages.view(), "run messages");
        close(in);
        close(out);
        close(err);
    }
    return 0;
}
