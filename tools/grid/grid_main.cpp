// magstation-grid: the station dialogue's results over a latitude-longitude
// grid, written to a netCDF file or as xyz text.
#include "tools/common/command_line.hpp"
#include "tools/grid/help.hpp"
#include "tools/grid/options.hpp"
#include "tools/grid/run.hpp"
#include "tools/grid/status.hpp"

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace magstation::grid;
    namespace tools = magstation::tools;
    const Arguments arguments = parse_arguments(argc, argv);
    switch (arguments.command) {
        case Command::Help: return tools::show(TOOL_NAME, help_text());
        case Command::Version: return tools::show(TOOL_NAME, version_text());
        case Command::UsageError: return tools::usage_error(TOOL_NAME, arguments.error);
        case Command::Run: break;
    }
    return exit_code(run(arguments.options, STDERR_FILENO));
}
