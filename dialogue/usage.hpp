// The dialogue's command line: --help and --version.
#pragma once

#include <optional>

namespace magstation {

// When an argument is --help or --version, writes the usage or the version
// to standard output and returns the exit status: 0, or 2 when the text
// could not be written (with a message on standard error). Otherwise
// returns nothing: the dialogue takes no arguments and ignores any others.
std::optional<int> answer_usage_options(int argc, char** argv);

}  // namespace magstation
