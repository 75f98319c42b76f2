// Reads an input descriptor in large blocks and hands on runs of complete
// lines ("chunks"). It never waits unless asked to read.
#pragma once

#include "tools/table/line_split.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace magstation::table {

// Bounds of a chunk.
inline constexpr std::size_t MAX_CHUNK_BYTES = std::size_t{1} << 18;
inline constexpr std::size_t MAX_CHUNK_LINES = 4096;

struct Chunk {
    enum class Kind { Lines, LongLine };
    Kind kind = Kind::Lines;
    std::string_view text;  // Lines: complete lines; LongLine: the beginning of a line over the limit
    std::uint64_t first_line = 1;
    DelimiterCensus census;  // LongLine: the delimiters of the whole line
};

class LineReader {
public:
    // Lines longer than max_line_bytes (not counting a CR before the line
    // feed) are handed on as LongLine chunks once their end is read, and
    // the rest of them passed over; a long line that would be passed over
    // anyway (a '#' comment, or blanks and delimiters alone) is passed over
    // whole, with no chunk. Either way the reader holds no more of such a
    // line than its fixed buffer takes.
    LineReader(int fd, std::size_t max_line_bytes);

    enum class Take { Chunk, End, NeedsRead };
    // The next chunk from what has been read: valid until the next call.
    // A chunk holds what is already read, so a line typed at a terminal is
    // handed on at once. NeedsRead: read_more() must come first. A UTF-8
    // byte-order mark at the start of the input is passed over.
    Take take(Chunk& chunk);

    enum class Read { Done, WouldBlock, Failed };
    // One read() from the descriptor: waits only when nothing is there to
    // read and the descriptor blocks. Failed: error() tells why.
    Read read_more();

    // Waits until the descriptor has something to read (for one that does
    // not block a read, after WouldBlock).
    void wait_for_input() const;

    // Whether a read has succeeded (the end of the input included).
    bool read_succeeded() const { return read_succeeded_; }
    // Whether the input began with a UTF-8 byte-order mark (known once a
    // take() has returned a chunk or the end).
    bool byte_order_mark() const { return byte_order_mark_; }
    std::uint64_t next_line() const { return line_; }
    int fd() const { return fd_; }
    int error() const { return error_; }

private:
    // Where the reader stands in a line over the limit. What it holds
    // decides what it is, as for a short line (is_skipped_line), and only
    // blanks, delimiters and carriage returns can leave that open past the
    // limit: blanks then '#' make a comment, a carriage return then anything
    // but blanks and carriage returns a station line, and so does anything
    // but blanks and delimiters.
    enum class LongLine : std::uint8_t {
        None,        // not in one
        Blanks,      // blanks so far
        Delimiters,  // blanks and delimiters so far, a delimiter among them
        AfterCr,     // blanks or delimiters, a carriage return, then blanks and carriage returns
        Comment,     // decided: passed over
        Station,     // decided: a station line, its delimiters counted to its end
    };
    // Goes on through the bytes of a long line's part at hand, up to its
    // line end or the end of what is read.
    void scan_long_line(const char* p, const char* end);
    // The chunk of a long line that ended: true when it is a station line.
    bool end_long_line(Chunk& chunk);

    int fd_;
    std::size_t max_line_bytes_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
    bool bom_checked_ = false;
    bool byte_order_mark_ = false;
    LongLine long_line_ = LongLine::None;
    DelimiterCensus long_census_;
    std::uint64_t long_line_number_ = 0;
    bool read_succeeded_ = false;
    std::uint64_t line_ = 1;
    int error_ = 0;
    std::unique_ptr<char[]> long_prefix_;  // the beginning of the long line, for its message
    std::size_t long_prefix_size_ = 0;
};

}  // namespace magstation::table
