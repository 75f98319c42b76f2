// The line reader: see line_reader.hpp.
#include "tools/table/line_reader.hpp"

#include "tools/table/rows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace magstation::table {

namespace {

constexpr std::size_t READ_CAPACITY = std::size_t{1} << 20;
constexpr std::string_view BOM = "\xEF\xBB\xBF";

}  // namespace

LineReader::LineReader(int fd, std::size_t max_line_bytes)
    : fd_(fd),
      max_line_bytes_(max_line_bytes),
      capacity_(std::max(READ_CAPACITY, MAX_CHUNK_BYTES + 2 * max_line_bytes)),
      buffer_(new char[capacity_]),
      long_prefix_(new char[SHOWN_TEXT_MAX + 1]) {}

LineReader::Read LineReader::read_more() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            read_succeeded_ = true;
            return Read::Done;
        }
        if (n == 0) {
            eof_ = true;
            read_succeeded_ = true;
            return Read::Done;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Read::WouldBlock;
        if (errno != EINTR) {
            error_ = errno;
            return Read::Failed;
        }
    }
}

void LineReader::wait_for_input() const {
    pollfd input{fd_, POLLIN, 0};
    while (::poll(&input, 1, -1) < 0 && errno == EINTR) {}
}

void LineReader::scan_long_line(const char* p, const char* end) {
    if (long_line_ == LongLine::Comment) return;
    long_census_.count(std::string_view(p, static_cast<std::size_t>(end - p)));
    for (; p < end && long_line_ != LongLine::Station; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\t') continue;
        if (c == '\r') {
            long_line_ = LongLine::AfterCr;
        } else if (c == '#' && long_line_ == LongLine::Blanks) {
            long_line_ = LongLine::Comment;
            return;
        } else if ((c == ',' || c == ';') && long_line_ != LongLine::AfterCr) {
            long_line_ = LongLine::Delimiters;
        } else {
            long_line_ = LongLine::Station;
        }
    }
}

bool LineReader::end_long_line(Chunk& chunk) {
    const bool station = long_line_ == LongLine::Station;
    long_line_ = LongLine::None;
    if (station) {
        chunk = {Chunk::Kind::LongLine, std::string_view(long_prefix_.get(), long_prefix_size_), long_line_number_,
                 long_census_};
    }
    return station;
}

LineReader::Take LineReader::take(Chunk& chunk) {
    char* const base = buffer_.get();
    if (!bom_checked_) {
        const std::string_view start(base + begin_, end_ - begin_);
        if (!eof_ && start.size() < BOM.size() && BOM.substr(0, start.size()) == start) return Take::NeedsRead;
        if (start.substr(0, BOM.size()) == BOM) {
            begin_ += BOM.size();
            byte_order_mark_ = true;
        }
        bom_checked_ = true;
    }
    if (long_line_ != LongLine::None) {
        // What is read of a long line is looked at once and dropped: what
        // decides what the line is, and its delimiters, up to its end.
        const char* const p = base + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', end_ - begin_));
        scan_long_line(p, newline != nullptr ? newline : base + end_);
        if (newline == nullptr) {
            begin_ = end_ = 0;
            if (!eof_) return Take::NeedsRead;
            return end_long_line(chunk) ? Take::Chunk : Take::End;
        }
        begin_ = static_cast<std::size_t>(newline + 1 - base);
        if (end_long_line(chunk)) return Take::Chunk;
    }
    const std::size_t available = end_ - begin_;
    const char* const start = base + begin_;
    const char* const limit = start + std::min(available, MAX_CHUNK_BYTES);
    const char* p = start;
    bool long_line = false;  // a line end beyond the limit
    std::size_t lines = 0;
    while (lines < MAX_CHUNK_LINES) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p)));
        if (newline == nullptr) break;
        const bool cr = newline > p && newline[-1] == '\r';
        if (static_cast<std::size_t>(newline - p) - cr > max_line_bytes_) {
            long_line = true;
            break;
        }
        p = newline + 1;
        ++lines;
    }
    if (lines > 0) {
        chunk = {Chunk::Kind::Lines, std::string_view(start, static_cast<std::size_t>(p - start)), line_, {}};
        line_ += lines;
        begin_ += static_cast<std::size_t>(p - start);
        return Take::Chunk;
    }
    // A line of the limit's length whose CR is read and its line feed not yet.
    const bool cr_at_limit = available == max_line_bytes_ + 1 && start[max_line_bytes_] == '\r';
    if (long_line || (available > max_line_bytes_ && !cr_at_limit)) {
        // Without a line end in the part scanned, the line is longer still.
        // Its beginning is kept for the message, and the line is taken again
        // from its start as a long one. (The calls go no deeper than the
        // long lines that the buffer holds.)
        long_prefix_size_ = std::min(available, SHOWN_TEXT_MAX + 1);
        std::memcpy(long_prefix_.get(), start, long_prefix_size_);
        long_line_number_ = line_++;
        long_line_ = LongLine::Blanks;
        long_census_ = {};
        return take(chunk);
    }
    if (eof_) {
        if (available == 0) return Take::End;
        chunk = {Chunk::Kind::Lines, std::string_view(start, available), line_, {}};
        ++line_;
        begin_ = end_;
        return Take::Chunk;
    }
    // Part of a line: keep it at the start of the buffer and read on.
    if (begin_ > 0) {
        std::memmove(base, start, available);
        begin_ = 0;
        end_ = available;
    }
    return Take::NeedsRead;
}

}  // namespace magstation::table
