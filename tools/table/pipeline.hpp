// The threaded part of a run: the rest of a long input computed by several
// threads, with its rows and messages written in input order.
#pragma once

#include "tools/table/line_processor.hpp"
#include "tools/table/line_reader.hpp"
#include "tools/table/output.hpp"

#include <cstdint>

namespace magstation::table {

enum class PipelineEnd {
    NotStarted,    // no thread could be started; nothing was read
    Finished,      // the input ended and every row was written
    ReadFailed,    // the input failed; the rows of the lines before were written
    OutputFailed,  // the output refused the rows; the write error was reported
};

// Computes the rest of the reader's input on up to `jobs` threads (fewer
// when the system refuses more threads or memory), while the calling thread
// reads the input, hands on its chunks and writes the results in order.
// `processor` has its header decided; each thread works on a copy. Adds the
// failed lines to `failed`. The output's buffers must be flushed.
PipelineEnd run_pipeline(LineReader& reader, LineProcessor& processor, int jobs, Output& output,
                         std::uint64_t& failed);

}  // namespace magstation::table
