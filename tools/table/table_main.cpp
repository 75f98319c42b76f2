// magstation-table: the station dialogue's results for lists of stations,
// one input line in, one output line out, for scripts and pipelines.
#include "tools/common/descriptors.hpp"
#include "tools/common/tool.hpp"
#include "tools/table/help.hpp"
#include "tools/table/table.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace magstation::table;
    namespace tools = magstation::tools;
    const Arguments arguments = parse_arguments(argc, argv);
    if (arguments.command != Command::Run) return tools::answer(TOOL_NAME, help_text(), arguments);
    int input_fd = STDIN_FILENO;
    if (!arguments.input_file.empty()) {
        input_fd = ::open(arguments.input_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (input_fd < 0) {
            tools::report(TOOL_NAME, STDERR_FILENO,
                          "cannot open '" + arguments.input_file + "': " + std::strerror(errno));
            return exit_code(Status::Trouble);
        }
    }
    return exit_code(run(input_fd, STDOUT_FILENO, STDERR_FILENO, arguments.options));
}
