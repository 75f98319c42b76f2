// The station tool's library: the options, the division and processing of
// lines, the rows and messages, and whole runs (see each header).
#pragma once

#include "tools/line_processor.hpp"
#include "tools/line_reader.hpp"
#include "tools/line_split.hpp"
#include "tools/options.hpp"
#include "tools/rows.hpp"
#include "tools/run.hpp"
#include "tools/status.hpp"
#include "tools/text_buffer.hpp"
