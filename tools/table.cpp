// Station tables: see table.hpp.
//
// A run reads its input in blocks of up to a mebibyte and hands on runs of
// complete lines ("chunks"). The first chunks are computed in the calling
// process. When the input goes on beyond PARALLEL_AFTER_LINES lines and more
// than one job is allowed, the rest is shared out round-robin to worker
// processes over pipes: a feeding thread reads and sends chunks, and the
// calling thread takes the workers' rows back in chunk order and writes them.
// Workers are processes rather than threads because a fault is caught per
// process: the catching frame of catch_faults and the fault signal belong to
// the whole process.
#include "tools/table.hpp"


#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace magstation::table {

namespace {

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

}  // namespace

// ---- lines ----

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

SplitLine split_line(std::string_view line) {
    SplitLine split;
    const char* p = line.data();
    const char* end = p + line.size();
    while (end > p && (is_blank(end[-1]) || end[-1] == '\r')) --end;
    while (p < end && is_blank(*p)) ++p;
    if (p == end || *p == '#') return split;
    split.kind = SplitLine::Values;
    for (;;) {
        const char* const field = p;
        while (p < end && !is_separator(*p)) ++p;
        if (p == field) split.empty_value = true;
        if (split.count < 2) split.fields[split.count] = std::string_view(field, static_cast<std::size_t>(p - field));
        ++split.count;
        if (p == end) break;
        while (p < end && is_blank(*p)) ++p;
        if (p < end && *p == ',') {
            ++p;
            while (p < end && is_blank(*p)) ++p;
        }
        // Blanks at the end were passed over, so only a comma can lead here.
        if (p == end) {
            split.empty_value = true;
            ++split.count;
            break;
        }
    }
    return split;
}

TextBuffer::TextBuffer(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

void TextBuffer::grow(std::size_t n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void TextBuffer::append(std::string_view text) {
    char* p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
}

namespace {

constexpr std::string_view FORWARD_COLUMNS[] = {"lat", "lon", "gm_lat", "gm_long", "modip", "fh", "dip"};
constexpr std::string_view ALL_COLUMNS[] = {"x_north",    "y_east",      "z_down",    "f_total", "dec",
                                            "gm_lat_raw", "gm_long_raw", "modip_raw", "dip_raw"};
constexpr std::string_view INVERSE_COLUMNS[] = {"gm_lat", "gm_long", "lat", "lon"};

constexpr int FORWARD_RESULTS = 5;  // after the two inputs
constexpr int ALL_RESULTS = 9;
constexpr int INVERSE_RESULTS = 2;

// Room that any one row needs: at most 16 numbers and their separators.
constexpr std::size_t ROW_MAX = 16 * (NUMBER_TEXT_MAX + 1) + 1;

// Stations computed under one catching frame.
constexpr std::size_t BATCH_LINES = 256;

// The input text shown in a message: at most this many bytes of the line.
constexpr std::size_t SHOWN_TEXT_MAX = 120;

// Formats one row into a buffer.
class Row {
public:
    Row(TextBuffer& out, bool csv) : out_(out), p_(out.room(ROW_MAX)), separator_(csv ? ',' : ' ') {}
    ~Row() {
        *p_++ = '\n';
        out_.commit(p_);
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    template <char* (*Format)(Real, char*)>
    void number(Real value) {
        next();
        p_ = Format(value, p_);
    }
    void nan(int count = 1) {
        for (int i = 0; i < count; ++i) {
            next();
            std::memcpy(p_, "nan", 3);
            p_ += 3;
        }
    }

private:
    void next() {
        if (!first_) *p_++ = separator_;
        first_ = false;
    }
    TextBuffer& out_;
    char* p_;
    char separator_;
    bool first_ = true;
};

// Appends the text of a line for a message: control bytes other than a tab
// as \xHH, and at most SHOWN_TEXT_MAX bytes of it.
void append_shown_text(TextBuffer& messages, std::string_view text, bool cut) {
    char* p = messages.room(SHOWN_TEXT_MAX * 4 + 8);
    *p++ = '"';
    const bool longer = text.size() > SHOWN_TEXT_MAX;
    if (longer) text = text.substr(0, SHOWN_TEXT_MAX);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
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
    if (longer || cut) {
        std::memcpy(p, "...", 3);
        p += 3;
    }
    *p++ = '"';
    messages.commit(p);
}

void append_line_number(TextBuffer& messages, std::uint64_t line) {
    messages.append(TOOL_NAME);
    messages.append(": line ");
    char* p = messages.room(24);
    messages.commit(write_unsigned(line, p));
    messages.append(": ");
}

std::string_view trim_line_end(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || is_blank(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

void LineProcessor::header(TextBuffer& out) const {
    const char separator = options_.csv ? ',' : ' ';
    if (!options_.csv) out.append("# ");
    bool first = true;
    auto column = [&](std::string_view name) {
        if (!first) out.append(std::string_view(&separator, 1));
        first = false;
        out.append(name);
    };
    if (options_.inverse) {
        for (auto name : INVERSE_COLUMNS) column(name);
    } else {
        for (auto name : FORWARD_COLUMNS) column(name);
        if (options_.all)
            for (auto name : ALL_COLUMNS) column(name);
    }
    out.append("\n");
}

int LineProcessor::result_columns() const {
    return options_.inverse ? INVERSE_RESULTS : FORWARD_RESULTS + (options_.all ? ALL_RESULTS : 0);
}

// Lines are read into a batch, the batch's stations are computed, and then
// their rows and messages are written, so that one catching frame serves a
// whole batch instead of one station.
std::uint64_t LineProcessor::process(std::string_view block, std::uint64_t first_line, TextBuffer& out,
                                     TextBuffer& messages) {
    std::uint64_t failed = 0;
    const char* p = block.data();
    const char* const end = p + block.size();
    std::uint64_t line = first_line;
    batch_.clear();
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const line_end = newline != nullptr ? newline : end;
        read_line(std::string_view(p, static_cast<std::size_t>(line_end - p)), line);
        if (batch_.size() == BATCH_LINES) {
            compute_batch();
            failed += write_batch(out, messages);
            batch_.clear();
        }
        p = newline != nullptr ? newline + 1 : end;
        ++line;
    }
    compute_batch();
    failed += write_batch(out, messages);
    batch_.clear();
    return failed;
}

void LineProcessor::read_line(std::string_view text, std::uint64_t line) {
    const SplitLine split = split_line(text);
    if (split.kind == SplitLine::Skip) return;
    Pending& p = batch_.emplace_back();
    p.text = trim_line_end(text);
    p.line = line;
    p.split = split;
    p.read[0] = p.read[1] = false;
    p.bad_field = -1;
    p.conversion_error = ReadError::None;
    p.computed = false;
    for (int i = 0; i < 2 && i < split.count; ++i) {
        if (split.fields[i].empty()) continue;
        const ReadError error = read_real(split.fields[i], p.inputs[i]);
        if (error == ReadError::None) {
            p.read[i] = true;
        } else if (p.bad_field < 0) {
            p.bad_field = i;
            p.conversion_error = error;
        }
    }
}

void LineProcessor::compute_batch() {
    for (Pending& p : batch_) {
        if (!p.computable()) continue;
        if (options_.inverse) {
            const Result<GeographicPosition> r = to_geographic(p.inputs[0], p.inputs[1]);
            p.computed = r.ok();
            if (r) p.inverse = *r; else p.fault = r.fault();
        } else {
            const StationResult r = compute_station(p.inputs[0], p.inputs[1]);
            p.computed = r.ok;
            if (r) p.forward = r.values; else p.fault = r.fault;
        }
    }
}

std::uint64_t LineProcessor::write_batch(TextBuffer& out, TextBuffer& messages) const {
    std::uint64_t failed = 0;
    const int results = result_columns();
    for (const Pending& p : batch_) {
        if (p.computed) {
            Row row(out, options_.csv);
            row.number<format_shortest>(p.inputs[0]);
            row.number<format_shortest>(p.inputs[1]);
            if (options_.inverse) {
                row.number<format_nine_digits>(p.inverse.latitude);
                row.number<format_nine_digits>(p.inverse.longitude);
            } else {
                const StationValues& v = p.forward;
                row.number<format_thousandths>(v.gm_lat);
                row.number<format_thousandths>(v.gm_long);
                row.number<format_thousandths>(v.modip);
                row.number<format_thousandths>(v.fh);
                row.number<format_thousandths>(v.dip);
                if (options_.all) {
                    for (const Real r : {v.x_north, v.y_east, v.z_down, v.f_total, v.dec, v.gm_lat_raw, v.gm_long_raw,
                                         v.modip_raw, v.dip_raw})
                        row.number<format_nine_digits>(r);
                }
            }
            continue;
        }
        ++failed;
        {
            Row row(out, options_.csv);
            for (int i = 0; i < 2; ++i) {
                if (p.read[i])
                    row.number<format_shortest>(p.inputs[i]);
                else
                    row.nan();
            }
            row.nan(results);
        }
        append_line_number(messages, p.line);
        append_shown_text(messages, p.text, false);
        messages.append(": ");
        char text[64];
        if (p.split.empty_value) {
            messages.append("empty value");
        } else if (p.split.count == 1) {
            messages.append("expected two numbers, found one");
        } else if (p.split.count > 2) {
            std::snprintf(text, sizeof text, "expected two numbers, found %d", p.split.count);
            messages.append(text);
        } else if (p.bad_field >= 0) {
            const auto& names = options_.inverse ? INVERSE_COLUMNS : FORWARD_COLUMNS;
            messages.append(names[p.bad_field]);
            messages.append(" ");
            append_shown_text(messages, p.split.fields[p.bad_field], false);
            messages.append(": ");
            messages.append(read_error_code(p.conversion_error));
            messages.append(" ");
            messages.append(read_error_text(p.conversion_error));
        } else {
            messages.append(p.fault.code());
            messages.append(" ");
            messages.append(p.fault.text());
        }
        messages.append("\n");
    }
    return failed;
}

std::uint64_t LineProcessor::reject_long_line(std::string_view prefix, std::uint64_t line, TextBuffer& out,
                                              TextBuffer& messages) const {
    {
        Row row(out, options_.csv);
        row.nan(2 + result_columns());
    }
    append_line_number(messages, line);
    append_shown_text(messages, prefix, true);
    char reason[64];
    std::snprintf(reason, sizeof reason, ": line longer than %zu bytes\n", MAX_LINE_BYTES);
    messages.append(reason);
    return 1;
}

// ---- reading and writing descriptors ----

namespace {

constexpr std::size_t READ_CAPACITY = std::size_t{1} << 20;
constexpr std::size_t MAX_CHUNK_BYTES = std::size_t{1} << 18;
constexpr std::size_t MAX_CHUNK_LINES = 4096;
constexpr std::size_t FLUSH_BYTES = std::size_t{1} << 19;
constexpr std::uint64_t PARALLEL_AFTER_LINES = 16384;

static_assert(MAX_LINE_BYTES < MAX_CHUNK_BYTES && MAX_CHUNK_BYTES < READ_CAPACITY - MAX_LINE_BYTES);

// Writes all bytes; false with errno set when the descriptor refuses them.
bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads exactly `size` bytes unless the input ends first; returns the count
// read, or -1 on failure.
ssize_t read_exact(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return static_cast<ssize_t>(got);
}

void report_trouble(int error_fd, const char* what, int error) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, "%.*s: %s: %s\n", static_cast<int>(TOOL_NAME.size()),
                                TOOL_NAME.data(), what, std::strerror(error));
    if (n > 0) (void)write_all(error_fd, text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}

struct Chunk {
    enum Kind : std::uint32_t { Lines, LongLine } kind = Lines;
    std::string_view text;  // Lines: complete lines; LongLine: the beginning of the line
    std::uint64_t first_line = 1;
};

// Cuts the input into chunks of whole lines. A chunk holds what is already
// read, so a line typed at a terminal is handed on at once.
class LineReader {
public:
    enum class Status { Chunk, End, Failed };

    explicit LineReader(int fd) : fd_(fd), buffer_(new char[READ_CAPACITY]) {}

    Status next(Chunk& chunk);

    // Whether next() can hand on a chunk without reading.
    bool chunk_ready() const {
        if (skipping_) return false;
        return eof_ || std::memchr(buffer_.get() + begin_, '\n', end_ - begin_) != nullptr;
    }
    std::uint64_t next_line() const { return line_; }
    int error() const { return error_; }

private:
    bool fill();

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
    bool skipping_ = false;  // passing over the rest of a line that is too long
    std::uint64_t line_ = 1;
    int error_ = 0;
    char long_prefix_[SHOWN_TEXT_MAX + 1] = {};
};

bool LineReader::fill() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.get() + end_, READ_CAPACITY - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return true;
        }
        if (errno != EINTR) {
            error_ = errno;
            return false;
        }
    }
}

LineReader::Status LineReader::next(Chunk& chunk) {
    char* const base = buffer_.get();
    for (;;) {
        if (skipping_) {
            const auto* newline = static_cast<const char*>(std::memchr(base + begin_, '\n', end_ - begin_));
            if (newline != nullptr) {
                begin_ = static_cast<std::size_t>(newline + 1 - base);
                skipping_ = false;
            } else {
                begin_ = end_ = 0;
                if (eof_) return Status::End;
                if (!fill()) return Status::Failed;
                continue;
            }
        }
        const std::size_t available = end_ - begin_;
        const char* const start = base + begin_;
        const char* const limit = start + std::min(available, MAX_CHUNK_BYTES);
        const char* p = start;
        const char* long_line_end = nullptr;  // the line end of a line over the limit
        std::size_t lines = 0;
        while (lines < MAX_CHUNK_LINES) {
            const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p)));
            if (newline == nullptr) break;
            if (static_cast<std::size_t>(newline - p) > MAX_LINE_BYTES) {
                long_line_end = newline;
                break;
            }
            p = newline + 1;
            ++lines;
        }
        if (lines > 0) {
            chunk = {Chunk::Lines, std::string_view(start, static_cast<std::size_t>(p - start)), line_};
            line_ += lines;
            begin_ += static_cast<std::size_t>(p - start);
            return Status::Chunk;
        }
        if (long_line_end != nullptr || available > MAX_LINE_BYTES) {
            // Without a line end in the part scanned, the line is longer
            // still; the rest of it is passed over.
            const std::size_t shown = std::min(available, SHOWN_TEXT_MAX + 1);
            std::memcpy(long_prefix_, start, shown);
            chunk = {Chunk::LongLine, std::string_view(long_prefix_, shown), line_};
            ++line_;
            if (long_line_end != nullptr) {
                begin_ = static_cast<std::size_t>(long_line_end + 1 - base);
            } else {
                begin_ += static_cast<std::size_t>(limit - start);
                skipping_ = true;
            }
            return Status::Chunk;
        }
        if (eof_) {
            if (available == 0) return Status::End;
            chunk = {Chunk::Lines, std::string_view(start, available), line_};
            ++line_;
            begin_ = end_;
            return Status::Chunk;
        }
        if (begin_ > 0) {
            std::memmove(base, start, available);
            begin_ = 0;
            end_ = available;
        }
        if (!fill()) return Status::Failed;
    }
}

std::uint64_t process_chunk(LineProcessor& processor, const Chunk& chunk, TextBuffer& out,
                            TextBuffer& messages) {
    if (chunk.kind == Chunk::LongLine) return processor.reject_long_line(chunk.text, chunk.first_line, out, messages);
    return processor.process(chunk.text, chunk.first_line, out, messages);
}

// ---- worker processes ----

struct ChunkHeader {
    std::uint64_t first_line;
    std::uint32_t size;
    std::uint32_t kind;
};

struct ReplyHeader {
    std::uint64_t failed;
    std::uint64_t rows_size;
    std::uint64_t messages_size;
};

struct Worker {
    pid_t pid;
    int to;    // chunks to the worker
    int from;  // rows and messages from the worker
};

// A worker computes the chunks it is sent in order and sends back, for each,
// its failed count, rows and messages. It ends when its input ends.
[[noreturn]] void worker_main(int in, int out, const LineProcessor& parent_processor) {
    LineProcessor processor = parent_processor;
    std::unique_ptr<char[]> text(new char[MAX_CHUNK_BYTES]);
    TextBuffer rows(std::size_t{1} << 20), messages;
    for (;;) {
        ChunkHeader header;
        const ssize_t got = read_exact(in, &header, sizeof header);
        if (got == 0) _exit(0);
        if (got != static_cast<ssize_t>(sizeof header) || header.size > MAX_CHUNK_BYTES) _exit(3);
        if (read_exact(in, text.get(), header.size) != static_cast<ssize_t>(header.size)) _exit(3);
        rows.clear();
        messages.clear();
        const Chunk chunk{static_cast<Chunk::Kind>(header.kind), std::string_view(text.get(), header.size),
                          header.first_line};
        const ReplyHeader reply{process_chunk(processor, chunk, rows, messages), rows.size(), messages.size()};
        if (!write_all(out, &reply, sizeof reply) || !write_all(out, rows.data(), rows.size()) ||
            !write_all(out, messages.data(), messages.size()))
            _exit(3);
    }
}

void enlarge_pipe(int fd) { (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20); }

// Starts up to `jobs` workers; fewer when the system refuses more.
std::vector<Worker> start_workers(int jobs, const LineProcessor& processor, int input_fd, int output_fd,
                                  int error_fd) {
    std::vector<Worker> workers;
    std::vector<int> parent_ends;
    workers.reserve(static_cast<std::size_t>(jobs));
    parent_ends.reserve(2 * static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i) {
        int to[2], from[2];
        if (pipe(to) != 0) break;
        if (pipe(from) != 0) {
            close(to[0]);
            close(to[1]);
            break;
        }
        enlarge_pipe(to[1]);
        enlarge_pipe(from[1]);
        const pid_t pid = fork();
        if (pid == 0) {
            // The other workers' pipes stay with the parent, so that each
            // worker sees its input end when the parent closes it.
            for (const int fd : parent_ends) close(fd);
            close(to[1]);
            close(from[0]);
            if (input_fd != error_fd) close(input_fd);
            if (output_fd != error_fd) close(output_fd);
            worker_main(to[0], from[1], processor);
        }
        close(to[0]);
        close(from[1]);
        if (pid < 0) {
            close(to[1]);
            close(from[0]);
            break;
        }
        workers.push_back({pid, to[1], from[0]});
        parent_ends.push_back(to[1]);
        parent_ends.push_back(from[0]);
    }
    return workers;
}

struct Feed {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::uint64_t chunks = 0;  // written before done
    int read_error = 0;
};

// Sends the reader's chunks to the workers in turn, then closes their inputs.
void feed_workers(LineReader& reader, const std::vector<Worker>& workers, Feed& feed) {
    // A worker that has gone shows as a failed write here, not as a signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::uint64_t sent = 0;
    Chunk chunk;
    while (!feed.stop.load(std::memory_order_relaxed)) {
        const LineReader::Status status = reader.next(chunk);
        if (status == LineReader::Status::End) break;
        if (status == LineReader::Status::Failed) {
            feed.read_error = reader.error();
            break;
        }
        const ChunkHeader header{chunk.first_line, static_cast<std::uint32_t>(chunk.text.size()), chunk.kind};
        const Worker& worker = workers[sent % workers.size()];
        if (!write_all(worker.to, &header, sizeof header) ||
            !write_all(worker.to, chunk.text.data(), chunk.text.size()))
            break;
        ++sent;
    }
    feed.chunks = sent;
    feed.done.store(true, std::memory_order_release);
    for (const Worker& worker : workers) close(worker.to);
}

enum class Outcome { Finished, OutputFailed, Broken };

// Takes the workers' replies back in chunk order and writes them.
Outcome collect(const std::vector<Worker>& workers, const Feed& feed, int output_fd, int error_fd,
                std::uint64_t& failed) {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    for (std::uint64_t chunk = 0;; ++chunk) {
        const Worker& worker = workers[chunk % workers.size()];
        ReplyHeader reply;
        const ssize_t got = read_exact(worker.from, &reply, sizeof reply);
        if (got == 0) {
            // A worker's replies end only after the feeder has closed its input.
            const bool done = feed.done.load(std::memory_order_acquire);
            return done && chunk == feed.chunks ? Outcome::Finished : Outcome::Broken;
        }
        if (got != static_cast<ssize_t>(sizeof reply)) return Outcome::Broken;
        const std::size_t size = reply.rows_size + reply.messages_size;
        if (size > capacity) {
            capacity = std::max(size, capacity * 2);
            buffer.reset(new char[capacity]);
        }
        if (read_exact(worker.from, buffer.get(), size) != static_cast<ssize_t>(size)) return Outcome::Broken;
        if (!write_all(output_fd, buffer.get(), reply.rows_size)) {
            report_trouble(error_fd, "write error on standard output", errno);
            return Outcome::OutputFailed;
        }
        (void)write_all(error_fd, buffer.get() + reply.rows_size, reply.messages_size);
        failed += reply.failed;
    }
}

// Computes the rest of the input with worker processes. Returns false, having
// read nothing, when no worker could be started.
bool run_with_workers(LineReader& reader, const LineProcessor& processor, int jobs, int input_fd, int output_fd,
                      int error_fd, std::uint64_t& failed, bool& trouble) {
    const std::vector<Worker> workers = start_workers(jobs, processor, input_fd, output_fd, error_fd);
    if (workers.empty()) return false;
    Feed feed;
    std::thread feeder(feed_workers, std::ref(reader), std::cref(workers), std::ref(feed));
    const Outcome outcome = collect(workers, feed, output_fd, error_fd, failed);
    if (outcome != Outcome::Finished) {
        // Stop the feeder: it sees the workers' inputs close.
        feed.stop.store(true, std::memory_order_relaxed);
        for (const Worker& worker : workers) kill(worker.pid, SIGKILL);
    }
    feeder.join();
    bool workers_ok = true;
    for (const Worker& worker : workers) {
        close(worker.from);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) workers_ok = false;
    }
    if (outcome == Outcome::OutputFailed) {
        trouble = true;
    } else if (outcome == Outcome::Broken || !workers_ok) {
        report_trouble(error_fd, "a worker process failed", EPIPE);
        trouble = true;
    } else if (feed.read_error != 0) {
        report_trouble(error_fd, "read error", feed.read_error);
        trouble = true;
    }
    return true;
}

}  // namespace

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int available = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) available = CPU_COUNT(&set);
    if (available <= 0) available = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(available, 1, 8);
}

int run(int input_fd, int output_fd, int error_fd, const Options& options) {
    const int jobs = options.jobs > 0 ? options.jobs : default_jobs();
    LineProcessor processor(options);
    LineReader reader(input_fd);
    TextBuffer out(FLUSH_BYTES * 2), messages;
    std::uint64_t failed = 0;
    bool trouble = false;

    processor.header(out);
    auto flush = [&] {
        const bool written = write_all(output_fd, out.data(), out.size());
        const int error = errno;
        (void)write_all(error_fd, messages.data(), messages.size());
        out.clear();
        messages.clear();
        if (!written) report_trouble(error_fd, "write error on standard output", error);
        return written;
    };

    bool serial = jobs <= 1;
    for (;;) {
        if (!serial && reader.next_line() > PARALLEL_AFTER_LINES) {
            if (!flush()) return STATUS_TROUBLE;
            if (run_with_workers(reader, processor, jobs, input_fd, output_fd, error_fd, failed, trouble)) break;
            serial = true;
        }
        // Rows are written before the program waits for more input.
        if (!reader.chunk_ready() && !flush()) return STATUS_TROUBLE;
        Chunk chunk;
        const LineReader::Status status = reader.next(chunk);
        if (status == LineReader::Status::End) break;
        if (status == LineReader::Status::Failed) {
            report_trouble(error_fd, "read error", reader.error());
            trouble = true;
            break;
        }
        failed += process_chunk(processor, chunk, out, messages);
        if (out.size() >= FLUSH_BYTES && !flush()) return STATUS_TROUBLE;
    }
    if (!flush()) return STATUS_TROUBLE;
    if (trouble) return STATUS_TROUBLE;
    return failed > 0 ? STATUS_LINES_FAILED : STATUS_OK;
}

}  // namespace magstation::table
