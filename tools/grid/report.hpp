// Writing to descriptors, for the grid tool's writers: whole writes. The
// tool's messages are tools::report(TOOL_NAME, ...) (descriptors.hpp).
#pragma once

#include "tools/common/descriptors.hpp"

namespace magstation::grid {

using tools::write_all;

}  // namespace magstation::grid
