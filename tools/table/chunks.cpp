// Chunks into rows and messages: see chunks.hpp.
#include "tools/table/chunks.hpp"

#include <cstring>
#include <new>
#include <string_view>

namespace magstation::table {

// Runs chunks through the line processor and recovers when a buffer cannot grow. process_into
// tries the whole chunk at once; on std::bad_alloc it undoes that attempt and hands the chunk to
// process_sparingly, which flushes after each line. Both add to the caller's failed count and
// return false once the output refuses a write.
std::uint64_t process_chunk(LineProcessor& processor, const Chunk& chunk, TextBuffer& rows, TextBuffer& messages) {
    if (chunk.kind == Chunk::Kind::LongLine)
        return processor.reject_long_line(chunk.text, chunk.census, chunk.first_line, rows, messages);
    return processor.process(chunk.text, chunk.first_line, rows, messages);
}

bool process_into(LineProcessor& processor, const Chunk& chunk, Output& output, std::uint64_t& failed) {
    const std::size_t rows_before = output.rows().size(), messages_before = output.messages().size();
    const LineProcessor::Pending pending = processor.pending();
    try {
        failed += process_chunk(processor, chunk, output.rows(), output.messages());
    } catch (const std::bad_alloc&) {
        // Rows, messages and pending state go back to where they stood, or lines done before the
        // throw would be written twice. The failed count needs no undoing: it is added to only
        // after process_chunk returns.
        output.rows().truncate(rows_before);
        output.messages().truncate(messages_before);
        processor.restore_pending(pending);
        return process_sparingly(processor, chunk, output, failed);
    }
    return output.flush_if_full();
}

bool process_sparingly(LineProcessor& processor, const Chunk& chunk, Output& output, std::uint64_t& failed) {
    if (!output.flush()) return false;
    if (chunk.kind == Chunk::Kind::LongLine) {
        failed += process_chunk(processor, chunk, output.rows(), output.messages());
        return output.flush();
    }
    const char* p = chunk.text.data();
    const char* const end = p + chunk.text.size();
    for (std::uint64_t line = chunk.first_line; p < end; ++line) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        // A last line without a newline runs to the end of the chunk; a final newline starts no
        // extra empty line.
        const char* const line_end = newline != nullptr ? newline : end;
        failed += processor.process(std::string_view(p, static_cast<std::size_t>(line_end - p)), line, output.rows(),
                                    output.messages());
        if (!output.flush()) return false;
        p = newline != nullptr ? newline + 1 : end;
    }
    return true;
}

}  // namespace magstation::table
