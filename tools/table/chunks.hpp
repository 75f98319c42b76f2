// A chunk's rows and messages, and the way around a shortage of memory.
#pragma once

#include "tools/table/line_processor.hpp"
#include "tools/table/line_reader.hpp"
#include "tools/table/output.hpp"
#include "tools/table/text_buffer.hpp"

#include <cstdint>

namespace magstation::table {

// Appends the chunk's rows and messages to the buffers; returns the number
// of failed lines. May throw std::bad_alloc, as LineProcessor::process.
std::uint64_t process_chunk(LineProcessor& processor, const Chunk& chunk, TextBuffer& rows, TextBuffer& messages);

// Processes the chunk into the output's buffers and writes them once they
// are full. When a buffer cannot grow, the chunk's partial output is dropped
// and the chunk processed again line by line, each line's row written before
// the next is read, in the room the buffers already have. Adds the failed
// lines to `failed`; false when the output refused the rows.
bool process_into(LineProcessor& processor, const Chunk& chunk, Output& output, std::uint64_t& failed);

// The line-by-line way alone.
bool process_sparingly(LineProcessor& processor, const Chunk& chunk, Output& output, std::uint64_t& failed);

}  // namespace magstation::table
