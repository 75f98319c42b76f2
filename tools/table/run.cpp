// A whole run: see run.hpp.
#include "tools/table/run.hpp"

#include "tools/table/chunks.hpp"
#include "tools/table/line_processor.hpp"
#include "tools/table/line_reader.hpp"
#include "tools/table/output.hpp"
#include "tools/table/pipeline.hpp"

#include <new>

namespace magstation::table {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

Status run_stations(int input_fd, int output_fd, int error_fd, const Options& options) {
    const int jobs = options.jobs > 0 ? options.jobs : default_jobs();
    LineProcessor processor(options);
    processor.expect_header();
    LineReader reader(input_fd, MAX_LINE_BYTES);
    Output output(output_fd, error_fd);
    std::uint64_t failed = 0;
    bool read_failed = false;
    bool threads_tried = jobs <= 1;
    bool mark_seen = false;
    // A byte-order mark read is a byte-order mark written, before the first
    // row: an input that a spreadsheet marked as UTF-8 goes back marked.
    const auto write_mark = [&] {
        if (!mark_seen && reader.byte_order_mark()) output.start_rows_with(BYTE_ORDER_MARK);
        mark_seen = true;
    };
    for (;;) {
        if (!threads_tried && !processor.deciding() && reader.next_line() > PARALLEL_AFTER_LINES) {
            threads_tried = true;
            if (!output.flush()) return Status::Trouble;
            const PipelineEnd end = run_pipeline(reader, processor, jobs, output, failed);
            if (end == PipelineEnd::OutputFailed) return Status::Trouble;
            if (end == PipelineEnd::ReadFailed) read_failed = true;
            if (end != PipelineEnd::NotStarted) break;
            // Not one thread: on in this one.
        }
        Chunk chunk;
        const LineReader::Take take = reader.take(chunk);
        if (take != LineReader::Take::NeedsRead) write_mark();
        if (take == LineReader::Take::End) break;
        if (take == LineReader::Take::NeedsRead) {
            // Rows are written before the program waits for more input.
            if (!output.flush()) return Status::Trouble;
            const LineReader::Read read = reader.read_more();
            if (read == LineReader::Read::Failed) {
                read_failed = true;
                break;
            }
            if (read == LineReader::Read::WouldBlock) reader.wait_for_input();
            continue;
        }
        if (!process_into(processor, chunk, output, failed)) return Status::Trouble;
        if (!processor.refusal().empty()) {
            // Before any row: the header line was the first station line.
            if (!output.flush()) return Status::Trouble;
            tools::report(TOOL_NAME, error_fd, processor.refusal());
            return Status::Trouble;
        }
    }
    if (reader.read_succeeded()) processor.write_pending_header(output.rows());
    if (!output.flush()) return Status::Trouble;
    if (read_failed) {
        tools::report_trouble(TOOL_NAME, error_fd, "read error", reader.error());
        return Status::Trouble;
    }
    return failed > 0 ? Status::LinesFailed : Status::Ok;
}

}  // namespace

Status run(int input_fd, int output_fd, int error_fd, const Options& options) {
    try {
        return run_stations(input_fd, output_fd, error_fd, options);
    } catch (const std::bad_alloc&) {
        tools::report(TOOL_NAME, error_fd, "out of memory");
        return Status::Trouble;
    }
}

}  // namespace magstation::table
