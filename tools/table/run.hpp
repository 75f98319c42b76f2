// A whole run of the station tool, from an input descriptor to an output
// and an error descriptor.
#pragma once

#include "tools/table/options.hpp"
#include "tools/table/status.hpp"

#include <cstdint>

namespace magstation::table {

// Inputs longer than this many lines are shared among computing threads
// (with more than one job); the first lines are computed in the calling
// thread, as is a short input whole.
inline constexpr std::uint64_t PARALLEL_AFTER_LINES = 4096;

// Reads input_fd to its end in large blocks, writes the header and the rows
// to output_fd and the messages to error_fd, in large blocks; the header
// once the first read has succeeded. Memory stays bounded whatever the
// input's length. With more than one job, a long input is computed by
// several threads, with the same output; when threads or memory are short,
// by fewer, down to the calling thread alone. Never throws.
Status run(int input_fd, int output_fd, int error_fd, const Options& options);

}  // namespace magstation::table
