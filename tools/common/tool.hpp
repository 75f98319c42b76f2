// What a tool is made of, and what the tools share of it:
//   - its name (TOOL_NAME), which signs its messages (descriptors.hpp);
//   - its exit statuses: OK, TROUBLE and a status 1 of its own;
//   - its command line, read into Arguments<Options> (command_line.hpp has
//     the reading of the words);
//   - its --help text, and the --version text made here from its name;
//   - its run, and a main that answers every other command with answer().
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace magstation::tools {

// The exit statuses of every tool: OK when all went well, TROUBLE for a usage
// error or when the input or output failed. Status 1 is each tool's own.
inline constexpr int OK = 0;
inline constexpr int TROUBLE = 2;

// A tool's Status enum as its exit status.
template <class Status>
requires std::is_enum_v<Status>
constexpr int exit_code(Status status) { return static_cast<int>(status); }

// What a command line asks for.
enum class Command { Run, Help, Version, UsageError };

// A command line read: what it asks for, the options of a run, and for a
// usage error what is wrong, without the tool's name.
template <class Options>
struct Arguments {
    Command command = Command::Run;
    Options options;
    std::string error;
};

// "TOOL VERSION" and a line end.
std::string version_text(std::string_view tool);

// The answer to a command line that asks for no run: the help text or the
// version on standard output, or the usage error on standard error; the
// exit status.
int answer(std::string_view tool, std::string_view help, Command command, std::string_view error);

template <class Options>
int answer(std::string_view tool, std::string_view help, const Arguments<Options>& arguments) {
    return answer(tool, help, arguments.command, arguments.error);
}

// A help text: `before`, the lines that tell the unrounded model outputs,
// which both tools offer, and `after`.
std::string help_with_model_outputs(std::string_view before, std::string_view after);

}  // namespace magstation::tools
