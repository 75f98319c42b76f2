// Runs of the magstation-table program for the tests, and the lines of what
// it writes.
#pragma once

#include "support/child.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace magstation::testing {

inline const std::string TABLE_TOOL = MAGSTATION_BINARY_DIR "/tools/magstation-table";

// The tool with these arguments, its standard input a file that holds `input`.
inline ChildResult table_tool(const std::vector<std::string>& arguments, const std::string& input = {},
                              OutputKind output = OutputKind::Pipe) {
    return run_program(TABLE_TOOL, arguments, input, InputKind::File, output);
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace magstation::testing
