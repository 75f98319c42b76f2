// The threaded pipeline: see pipeline.hpp.
//
// Chunks go round a ring of slots. The calling thread copies each chunk of
// the input into the next free slot and numbers it; computing threads take
// the queued slots in number order, each turns its chunk into rows and
// messages in the slot's own buffers, and the calling thread writes the
// slots out in number order and frees them. So the output is in input order
// whatever the number of threads, and memory is that of the ring.
//
// The calling thread never waits in read(): it waits in poll() for the input
// and for a wake-up descriptor that a computing thread signals when it has
// finished a chunk. So a write that fails ends the run at once, even while
// the input has nothing to give.
#include "tools/table/pipeline.hpp"

#include "tools/table/chunks.hpp"
#include "tools/table/text_buffer.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace magstation::table {

namespace {

// Slots per computing thread: one being computed, one queued behind it.
constexpr std::size_t SLOTS_PER_THREAD = 2;
// A computing thread's stack: the line processing needs little.
constexpr std::size_t THREAD_STACK_BYTES = std::size_t{1} << 20;
constexpr std::size_t SLOT_ROWS_BYTES = std::size_t{1} << 18;
constexpr std::size_t SLOT_MESSAGES_BYTES = std::size_t{1} << 14;

struct Slot {
    std::unique_ptr<char[]> input{new char[MAX_CHUNK_BYTES]};
    Chunk chunk;
    TextBuffer rows{SLOT_ROWS_BYTES};
    TextBuffer messages{SLOT_MESSAGES_BYTES};
    std::uint64_t failed = 0;
    bool out_of_memory = false;  // the chunk is to be processed by the writing thread
    bool done = false;           // computed and not yet written; under the mutex
};

class Pipeline;

struct Worker {
    Pipeline* pipeline;
    LineProcessor processor;
};

class Pipeline {
public:
    Pipeline(LineReader& reader, LineProcessor& processor, Output& output)
        : reader_(reader), processor_(processor), output_(output) {}
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() { stop(); }

    // Makes the slots and starts up to `jobs` threads; false when not one started.
    bool start(int jobs);
    PipelineEnd run(std::uint64_t& failed);

private:
    static void* thread_main(void* worker);
    void work(Worker& worker);
    void stop();

    Slot& slot(std::uint64_t number) { return *slots_[number % slots_.size()]; }
    void submit(const Chunk& chunk);
    bool write_out(Slot& slot, std::uint64_t& failed);
    void wait(bool for_input);
    void drain_wake();

    LineReader& reader_;
    LineProcessor& processor_;
    Output& output_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::uint64_t submitted_ = 0;     // chunks handed on
    std::uint64_t next_compute_ = 0;  // the next chunk a thread takes
    std::uint64_t next_write_ = 0;    // the next chunk to write
    bool stopping_ = false;

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<pthread_t> threads_;
    int wake_fd_ = -1;

    bool input_ended_ = false;
    bool read_failed_ = false;
};

bool Pipeline::start(int jobs) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) return false;
    const auto wanted = static_cast<std::size_t>(jobs);
    try {
        slots_.reserve(SLOTS_PER_THREAD * wanted);
        workers_.reserve(wanted);
        threads_.reserve(wanted);
        for (std::size_t i = 0; i < SLOTS_PER_THREAD * wanted; ++i) slots_.push_back(std::make_unique<Slot>());
    } catch (const std::bad_alloc&) {
        // Fewer slots than wanted still work, one at the least.
    }
    if (slots_.empty()) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    (void)pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            workers_.push_back(std::unique_ptr<Worker>(new Worker{this, LineProcessor(processor_)}));
        } catch (const std::bad_alloc&) {
            break;
        }
        pthread_t thread;
        if (pthread_create(&thread, &attributes, thread_main, workers_.back().get()) != 0) {
            workers_.pop_back();
            break;
        }
        threads_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    return !threads_.empty();
}

void* Pipeline::thread_main(void* argument) {
    auto& worker = *static_cast<Worker*>(argument);
    worker.pipeline->work(worker);
    return nullptr;
}

void Pipeline::work(Worker& worker) {
    for (;;) {
        Slot* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || next_compute_ < submitted_; });
            if (stopping_) return;
            s = &slot(next_compute_++);
        }
        s->rows.clear();
        s->messages.clear();
        s->out_of_memory = false;
        try {
            s->failed = process_chunk(worker.processor, s->chunk, s->rows, s->messages);
        } catch (const std::bad_alloc&) {
            s->rows.clear();
            s->messages.clear();
            s->failed = 0;
            s->out_of_memory = true;
        }
        {
            std::lock_guard lock(mutex_);
            s->done = true;
        }
        const std::uint64_t one = 1;
        while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void Pipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
    if (wake_fd_ >= 0) close(wake_fd_);
    wake_fd_ = -1;
}

void Pipeline::submit(const Chunk& chunk) {
    Slot& s = slot(submitted_);
    std::memcpy(s.input.get(), chunk.text.data(), chunk.text.size());
    s.chunk = {chunk.kind, std::string_view(s.input.get(), chunk.text.size()), chunk.first_line};
    {
        std::lock_guard lock(mutex_);
        ++submitted_;
    }
    work_ready_.notify_one();
}

bool Pipeline::write_out(Slot& s, std::uint64_t& failed) {
    if (s.out_of_memory) return process_sparingly(processor_, s.chunk, output_, failed);
    failed += s.failed;
    return output_.write(s.rows.view(), s.messages.view());
}

void Pipeline::drain_wake() {
    std::uint64_t count;
    while (::read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Waits for a computed chunk, and when for_input for the input too, which
// it then reads.
void Pipeline::wait(bool for_input) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {reader_.fd(), POLLIN, 0}};
    const int n = ::poll(fds, for_input ? 2 : 1, -1);
    if (n < 0) {
        if (errno == EINTR) return;
        // poll() itself failed: wait in the one call that must come.
        if (!for_input) {
            drain_wake();
            return;
        }
        fds[1].revents = POLLIN;
    }
    if (fds[0].revents != 0) drain_wake();
    if (for_input && fds[1].revents != 0 && reader_.read_more() == LineReader::Read::Failed) {
        input_ended_ = true;
        read_failed_ = true;
    }
}

PipelineEnd Pipeline::run(std::uint64_t& failed) {
    for (;;) {
        // Write what is computed, in order.
        for (;;) {
            Slot* s = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (next_write_ < submitted_ && slot(next_write_).done) s = &slot(next_write_);
            }
            if (s == nullptr) break;
            if (!write_out(*s, failed)) return PipelineEnd::OutputFailed;
            std::lock_guard lock(mutex_);
            s->done = false;
            ++next_write_;
        }
        if (input_ended_ && next_write_ == submitted_)
            return read_failed_ ? PipelineEnd::ReadFailed : PipelineEnd::Finished;
        // Hand on the input while a slot is free.
        const bool for_input = !input_ended_ && submitted_ - next_write_ < slots_.size();
        if (for_input) {
            Chunk chunk;
            const LineReader::Take take = reader_.take(chunk);
            if (take == LineReader::Take::Chunk) {
                submit(chunk);
                continue;
            }
            if (take == LineReader::Take::End) {
                input_ended_ = true;
                continue;
            }
        }
        wait(for_input);
    }
}

}  // namespace

PipelineEnd run_pipeline(LineReader& reader, LineProcessor& processor, int jobs, Output& output,
                         std::uint64_t& failed) {
    Pipeline pipeline(reader, processor, output);
    if (!pipeline.start(jobs)) return PipelineEnd::NotStarted;
    return pipeline.run(failed);
}

}  // namespace magstation::table
