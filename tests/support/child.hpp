// Running code or a program in a child process with chosen standard streams,
// and collecting what it writes and how it ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace magstation::testing {

enum class InputKind { File, Pipe, Empty };
enum class OutputKind { Pipe, File, DevFull };

struct ChildResult {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // exit status, or the signal number when !exited
    std::string out;      // standard output (empty for DevFull)
    std::string err;      // standard error
};

// Runs body() in a forked child whose standard input holds `input` (a regular
// file, a pipe, or /dev/null for Empty) and whose standard output is a pipe, a
// regular file or /dev/full. A body that returns ends the child with status 0.
ChildResult run_in_child(const std::function<void()>& body, std::string_view input = {},
                         InputKind input_kind = InputKind::File, OutputKind output_kind = OutputKind::Pipe);

// The same for a program file, started with the given arguments.
ChildResult run_program(const std::string& path, const std::vector<std::string>& arguments, std::string_view input = {},
                        InputKind input_kind = InputKind::File, OutputKind output_kind = OutputKind::Pipe);

// A terminal session: the child's standard input, output and error are a
// pseudo-terminal with output post-processing off, so bytes arrive as
// written. For each step, the session waits until everything the terminal has
// shown so far ends with `expect`, then types `type` (a line with its "\n",
// or "\x04" for end of input). `screen` gets every byte the terminal showed:
// program output, report and echo alike.
struct TypedStep {
    std::string expect;
    std::string type;
};
struct TerminalResult {
    bool exited = false;
    int status = -1;
    std::string screen;
    bool timed_out = false;
};
TerminalResult run_in_terminal(const std::function<void()>& body, const std::vector<TypedStep>& steps);
TerminalResult run_program_in_terminal(const std::string& path, const std::vector<TypedStep>& steps);

// Shows control bytes visibly (\r, \n, \x0c ...) for readable failure output.
std::string visible(std::string_view bytes);

}  // namespace magstation::testing
