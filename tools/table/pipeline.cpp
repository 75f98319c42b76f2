// The pipeline: see pipeline.hpp.
//
// The calling thread copies the chunks of the input into a batch of slots,
// as many as are read, up to the batch's size; then the library's pool
// turns each slot's chunk into rows and messages in the slot's own buffers,
// a chunk a piece, with its own line processor; then the calling thread
// writes the slots out in order. So the output is in input order whatever
// the number of threads, and memory is that of the batch.
//
// The calling thread reads on only while the input has more to give at
// once: before it could wait for the input it computes and writes what it
// holds. So every row of what is read is written before the program waits,
// and a write that fails ends the run then, whatever the input does next.
#include "tools/table/pipeline.hpp"

#include "tools/table/chunks.hpp"
#include "tools/table/text_buffer.hpp"

#include "model/pool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <poll.h>
#include <vector>

namespace magstation::table {

namespace {

// Slots per thread: with four chunks or more a thread, the threads come to
// the batch's end together (a chunk of stations is some 15 ms of work on
// one thread, and with two a thread the waits at the batch's end took a
// sixth of the run).
constexpr std::size_t SLOTS_PER_THREAD = 4;
// The batch's bound, whatever the threads: the memory of 64 threads.
constexpr std::size_t MAX_SLOTS = 128;
constexpr std::size_t SLOT_ROWS_BYTES = std::size_t{1} << 18;
constexpr std::size_t SLOT_MESSAGES_BYTES = std::size_t{1} << 14;

struct Slot {
    explicit Slot(const LineProcessor& run) : processor(run) {}
    std::unique_ptr<char[]> input{new char[MAX_CHUNK_BYTES]};
    Chunk chunk;
    LineProcessor processor;  // its header decided, as the run's
    TextBuffer rows{SLOT_ROWS_BYTES};
    TextBuffer messages{SLOT_MESSAGES_BYTES};
    std::uint64_t failed = 0;
    bool out_of_memory = false;  // the chunk is to be processed by the calling thread

    // Any thread: the chunk into rows and messages.
    void compute() noexcept {
        rows.clear();
        messages.clear();
        out_of_memory = false;
        try {
            failed = process_chunk(processor, chunk, rows, messages);
        } catch (const std::bad_alloc&) {
            rows.clear();
            messages.clear();
            failed = 0;
            out_of_memory = true;
        }
    }
};

class Pipeline {
public:
    Pipeline(LineReader& reader, LineProcessor& processor, Output& output, unsigned threads)
        : reader_(reader), processor_(processor), output_(output), threads_(threads) {}

    // Makes the slots; false when not one could be made.
    bool start();
    PipelineEnd run(std::uint64_t& failed);

private:
    bool input_ready() const;
    // Fills slots from the input; returns how many.
    std::size_t gather();
    bool write_out(Slot& slot, std::uint64_t& failed);

    LineReader& reader_;
    LineProcessor& processor_;
    Output& output_;
    unsigned threads_;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool input_ended_ = false;
    bool read_failed_ = false;
};

bool Pipeline::start() {
    const std::size_t wanted = std::min<std::size_t>(SLOTS_PER_THREAD * threads_, MAX_SLOTS);
    try {
        slots_.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) slots_.push_back(std::make_unique<Slot>(processor_));
    } catch (const std::bad_alloc&) {
        // Fewer slots than wanted still work, one at the least.
    }
    return !slots_.empty();
}

// Whether a read would find something at once (or the input's end, or
// its error).
bool Pipeline::input_ready() const {
    pollfd input{reader_.fd(), POLLIN, 0};
    int n;
    while ((n = ::poll(&input, 1, 0)) < 0 && errno == EINTR) {}
    return n != 0;
}

std::size_t Pipeline::gather() {
    std::size_t filled = 0;
    while (filled < slots_.size() && !input_ended_) {
        Chunk chunk;
        const LineReader::Take take = reader_.take(chunk);
        if (take == LineReader::Take::Chunk) {
            Slot& s = *slots_[filled++];
            std::memcpy(s.input.get(), chunk.text.data(), chunk.text.size());
            s.chunk = {chunk.kind, std::string_view(s.input.get(), chunk.text.size()), chunk.first_line, chunk.census};
            continue;
        }
        if (take == LineReader::Take::End) {
            input_ended_ = true;
            break;
        }
        // The rows of what is held go out before any wait for the input.
        if (filled > 0 && !input_ready()) break;
        const LineReader::Read read = reader_.read_more();
        if (read == LineReader::Read::Failed) {
            input_ended_ = true;
            read_failed_ = true;
            break;
        }
        if (read == LineReader::Read::WouldBlock) {
            if (filled > 0) break;
            reader_.wait_for_input();
        }
    }
    return filled;
}

bool Pipeline::write_out(Slot& s, std::uint64_t& failed) {
    if (s.out_of_memory) return process_sparingly(processor_, s.chunk, output_, failed);
    failed += s.failed;
    return output_.write(s.rows.view(), s.messages.view());
}

PipelineEnd Pipeline::run(std::uint64_t& failed) {
    for (;;) {
        const std::size_t filled = gather();
        if (filled > 0) {
            pool::parallel_for(filled, 1, threads_, [this](std::size_t begin, std::size_t end) noexcept {
                for (std::size_t i = begin; i < end; ++i) slots_[i]->compute();
            });
            for (std::size_t i = 0; i < filled; ++i)
                if (!write_out(*slots_[i], failed)) return PipelineEnd::OutputFailed;
        }
        if (input_ended_) return read_failed_ ? PipelineEnd::ReadFailed : PipelineEnd::Finished;
    }
}

}  // namespace

PipelineEnd run_pipeline(LineReader& reader, LineProcessor& processor, int jobs, Output& output,
                         std::uint64_t& failed) {
    Pipeline pipeline(reader, processor, output, static_cast<unsigned>(std::max(jobs, 1)));
    if (!pipeline.start()) return PipelineEnd::NotStarted;
    return pipeline.run(failed);
}

}  // namespace magstation::table
