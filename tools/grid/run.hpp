// A whole run of the grid tool: the grid computed and written to its output.
#pragma once

#include "tools/grid/options.hpp"
#include "tools/grid/status.hpp"

namespace magstation::grid {

// Computes the grid of `options` and writes it: a netCDF file, or xyz text
// to a file or standard output. A file is written under a temporary name
// beside its own and takes its name only when complete; on any failure the
// temporary file is removed and an earlier file of that name is left as it
// was. Messages, and the progress bar when error_fd is a terminal, go to
// error_fd. A run ended by a signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE and
// the others of interrupts.hpp) removes its temporary file and then ends by
// that signal; SIGXFSZ is ignored, so that a file size limit is a write
// error. Never throws.
Status run(const Options& options, int error_fd);

}  // namespace magstation::grid
