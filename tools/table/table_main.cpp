// magstation-table: the station dialogue's results for lists of stations,
// one input line in, one output line out, for scripts and pipelines.
#include "tools/table/help.hpp"
#include "tools/table/output.hpp"
#include "tools/table/table.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace magstation::table;

int usage_error(const std::string& message) {
    std::string text(TOOL_NAME);
    text += ": " + message + "\nTry '";
    text += TOOL_NAME;
    text += " --help' for more information.\n";
    (void)write_all(STDERR_FILENO, text);
    return exit_code(Status::Trouble);
}

// --help and --version: their text on standard output, checked.
int show(std::string_view text) {
    if (write_all(STDOUT_FILENO, text)) return exit_code(Status::Ok);
    report_trouble(STDERR_FILENO, "write error on standard output", errno);
    return exit_code(Status::Trouble);
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse_arguments(argc, argv);
    switch (arguments.command) {
        case Command::Help: return show(help_text());
        case Command::Version: return show(version_text());
        case Command::UsageError: return usage_error(arguments.error);
        case Command::Run: break;
    }
    int input_fd = STDIN_FILENO;
    if (!arguments.input_file.empty()) {
        input_fd = ::open(arguments.input_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (input_fd < 0) {
            report(STDERR_FILENO, "cannot open '" + arguments.input_file + "': " + std::strerror(errno));
            return exit_code(Status::Trouble);
        }
    }
    return exit_code(run(input_fd, STDOUT_FILENO, STDERR_FILENO, arguments.options));
}
