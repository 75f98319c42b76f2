// The tools' command lines: option values, counts, the default number of
// threads, and the answers to --help, --version and usage errors.
#pragma once

#include <string_view>

namespace magstation::tools {

// The threads that jobs = 0 stands for: the library's default, one per
// processor this process may run on.
int default_jobs();

// A whole decimal number from `low` to `high` into `value`; false otherwise.
bool read_count(std::string_view text, int low, int high, int& value);

// "--name VALUE" or "--name=VALUE": the value, or nullptr when argv[i] is
// not the option; i moves past a separate value, and `missing` is set when
// that value is not there.
const char* option_value(std::string_view name, int argc, const char* const* argv, int& i, bool& missing);

// The help or version text on standard output: exit status 0, or 2 with the
// write error reported when standard output refuses it.
int show(std::string_view tool, std::string_view text);

// "TOOL: MESSAGE" and the pointer to --help on standard error: exit status 2.
int usage_error(std::string_view tool, std::string_view message);

}  // namespace magstation::tools
