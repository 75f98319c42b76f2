// The station tool's library: the options, the division and processing of
// lines, the rows and messages, and whole runs (see each header).
#pragma once

#include "tools/table/line_processor.hpp"
#include "tools/table/line_reader.hpp"
#include "tools/table/line_split.hpp"
#include "tools/table/options.hpp"
#include "tools/table/rows.hpp"
#include "tools/table/run.hpp"
#include "tools/table/status.hpp"
#include "tools/table/text_buffer.hpp"
