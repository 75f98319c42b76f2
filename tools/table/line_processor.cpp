// The line processor: see line_processor.hpp.
#include "tools/table/line_processor.hpp"

#include "tools/table/line_split.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <cstring>
#include <span>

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

}  // namespace

LineProcessor::LineProcessor(const Options& options)
    : options_(options),
      format_(options),
      batch_(new StationLine[BATCH_LINES]),
      latitudes_(new Real[BATCH_LINES]),
      longitudes_(new Real[BATCH_LINES]),
      results_(new StationResult[BATCH_LINES]) {}

LineProcessor::LineProcessor(const LineProcessor& other) : LineProcessor(other.options_) {
    header_pending_ = other.header_pending_;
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

void LineProcessor::read_line(std::string_view text, std::uint64_t line) {
    text = trim_line_end(text);
    if (is_skipped_line(text)) return;
    StationLine& l = batch_[batch_size_++];
    // What the reading and the computing set only on some paths.
    l.role = LineRole::Station;
    l.problem = LineProblem::None;
    l.bad_field = -1;
    l.read[0] = l.read[1] = false;
    l.latitude_outside = false;
    l.text = text;
    l.number = line;
    if (options_.keep_fields)
        read_fields(l);
    else
        read_values(l);
    if (header_pending_) decide_header(l);
}

void LineProcessor::read_number(StationLine& l, int i, std::string_view value) const {
    const ReadError error = read_real(value, l.inputs[i]);
    if (error == ReadError::None) {
        l.read[i] = true;
    } else if (l.bad_field < 0) {
        l.bad_field = i;
        l.conversion_error = error;
        l.bad_value = value;
    }
}

// Without --fields: exactly two values.
void LineProcessor::read_values(StationLine& l) const {
    const SplitLine split = split_values(l.text);
    l.count = split.count;
    for (int i = 0; i < 2 && i < split.count; ++i)
        if (!split.fields[i].empty()) read_number(l, i, split.fields[i]);
    if (split.empty_value)
        l.problem = LineProblem::EmptyValue;
    else if (split.count != 2)
        l.problem = LineProblem::ValueCount;
    else if (l.bad_field >= 0)
        l.problem = LineProblem::BadNumber;
}

// With --fields: any number of fields, two of which are read.
void LineProcessor::read_fields(StationLine& l) const {
    FieldCursor cursor(l.text, format_.syntax());
    const int wanted[2] = {options_.latitude_field, options_.longitude_field};
    std::string_view values[2];
    bool found[2] = {false, false};
    Field field;
    int count = 0;
    while (cursor.next(field)) {
        ++count;
        for (int i = 0; i < 2; ++i) {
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
    if (!found[0] || !found[1]) {
        l.problem = LineProblem::FieldCount;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (values[i].empty()) {
            l.problem = LineProblem::EmptyField;
            l.bad_field = i;
            return;
        }
        read_number(l, i, values[i]);
    }
    if (l.bad_field >= 0) l.problem = LineProblem::BadNumber;
}

// The first station line: a CSV header when both of its station fields are
// there and neither reads as a number.
void LineProcessor::decide_header(StationLine& l) {
    header_pending_ = false;
    const bool header = options_.csv && l.problem == LineProblem::BadNumber && !l.read[0] && !l.read[1];
    l.role = header ? LineRole::HeaderPassedThrough : LineRole::HeaderFirst;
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
        ++n;
    }
    if (n == 0) return;
    compute_stations(std::span<const Real>(latitudes_.get(), n), std::span<const Real>(longitudes_.get(), n),
                     options_.altitude_km, std::span<StationResult>(results_.get(), n), 1);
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
