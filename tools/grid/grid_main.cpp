// magstation-grid: the station dialogue's results over a latitude-longitude
// grid, written to a netCDF file or as xyz text.
#include "tools/grid/help.hpp"
#include "tools/grid/options.hpp"
#include "tools/grid/report.hpp"
#include "tools/grid/run.hpp"
#include "tools/grid/status.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

using namespace magstation::grid;

int usage_error(const std::string& message) {
    report(STDERR_FILENO, message + "\nTry '" + std::string(TOOL_NAME) + " --help' for more information.");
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
    return exit_code(run(arguments.options, STDERR_FILENO));
}
