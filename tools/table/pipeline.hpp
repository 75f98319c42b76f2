// The threaded part of a run: the rest of a long input computed on the
// library's pool of threads, with its rows and messages written in input
// order.
#pragma once

#include "tools/table/line_processor.hpp"
#include "tools/table/line_reader.hpp"
#include "tools/table/output.hpp"

#include <cstdint>

namespace magstation::table {

enum class PipelineEnd {
    NotStarted,    // no memory for even one chunk's buffers; nothing was read
    Finished,      // the input ended and every row was written
    ReadFailed,    // the input failed; the rows of the lines before were written
    OutputFailed,  // the output refused the rows; the write error was reported
};

// Computes the rest of the reader's input on up to `jobs` threads, the
// calling thread among them (fewer when the system refuses more threads or
// memory, down to the calling thread alone), which reads the input in
// batches of chunks and writes each batch's results in order. `processor`
// has its header decided; each chunk is processed by a copy. Adds the
// failed lines to `failed`. The output's buffers must be flushed.
PipelineEnd run_pipeline(LineReader& reader, LineProcessor& processor, int jobs, Output& output, std::uint64_t& failed);

}  // namespace magstation::table
