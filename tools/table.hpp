// Station tables: the line-oriented tool's line format, the per-station
// arithmetic (exactly the dialogue's), number formatting, and the streaming
// run from an input descriptor to an output descriptor.
#pragma once

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace magstation::table {

struct Options {
    bool inverse = false;  // lines hold gm_lat gm_long; print the geographic position
    bool all = false;      // add the unrounded model outputs
    bool csv = false;      // comma-separated values, header without '#'
    int jobs = 0;          // worker processes; 0 chooses, 1 computes in the calling process
};

// The number of worker processes that jobs = 0 stands for.
int default_jobs();

// ---- lines ----

// How a line divides into values: blanks and tabs, with at most one comma
// among them, separate two values; blanks at either end are passed over.
struct SplitLine {
    enum Kind { Skip, Values } kind = Skip;  // Skip: empty, blank or a '#' comment
    int count = 0;                           // values found (fields[] holds the first two)
    bool empty_value = false;                // a comma with no value before or after it
    std::string_view fields[2];
};
SplitLine split_line(std::string_view line);

// A growable byte buffer that rows and messages are formatted into.
class TextBuffer {
public:
    explicit TextBuffer(std::size_t capacity = std::size_t{1} << 16);
    // Room for at least n more bytes; the caller writes there and then calls
    // commit with the end of what it wrote.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void append(std::string_view text);
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Lines longer than this are rejected without being read as values.
inline constexpr std::size_t MAX_LINE_BYTES = 65536;

// Turns input lines into output rows and messages.
class LineProcessor {
public:
    explicit LineProcessor(const Options& options) : options_(options) {}

    // The header line.
    void header(TextBuffer& out) const;

    // Processes the lines of `block`, numbered from first_line; every line
    // ends with LF except perhaps the last. Appends one row per station to
    // `out` and one message per failed line to `messages`; returns the number
    // of failed lines.
    std::uint64_t process(std::string_view block, std::uint64_t first_line, TextBuffer& out, TextBuffer& messages);

    // A line over MAX_LINE_BYTES, of which `prefix` is the beginning: its
    // message and a row of nan. Returns 1, the number of failed lines.
    std::uint64_t reject_long_line(std::string_view prefix, std::uint64_t line, TextBuffer& out,
                                   TextBuffer& messages) const;

private:
    // A station line between its reading and its row.
    struct Pending {
        std::string_view text;  // without the line end
        std::uint64_t line;
        SplitLine split;
        Real inputs[2];
        bool read[2];
        int bad_field;         // the first value that does not read as a number, or -1
        ReadError conversion_error;
        bool computed;         // the arithmetic ran to its end
        Fault fault;           // why it did not, when it was started
        StationValues forward;
        GeographicPosition inverse;
        bool computable() const { return split.count == 2 && !split.empty_value && bad_field < 0; }
    };

    void read_line(std::string_view text, std::uint64_t line);
    void compute_batch();
    std::uint64_t write_batch(TextBuffer& out, TextBuffer& messages) const;
    int result_columns() const;

    Options options_;
    std::vector<Pending> batch_;
};

// ---- the whole run ----

// Exit statuses of a run.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_LINES_FAILED = 1;
inline constexpr int STATUS_TROUBLE = 2;  // a usage error, or reading or writing failed

// Reads input_fd to its end in large blocks, writes the header and the rows
// to output_fd and the messages to error_fd, in large blocks. Memory stays
// bounded whatever the input's length. With more than one job, a long input
// is computed by worker processes, with the same output. Establishes the
// floating-point environment. Returns one of the statuses above.
int run(int input_fd, int output_fd, int error_fd, const Options& options);

// The tool's name in its messages.
inline constexpr std::string_view TOOL_NAME = "magstation-table";

}  // namespace magstation::table
