// magstation-grid: the station dialogue's results over a latitude-longitude
// grid, written to a netCDF file or as xyz text.
#include "tools/common/tool.hpp"
#include "tools/grid/help.hpp"
#include "tools/grid/options.hpp"
#include "tools/grid/run.hpp"
#include "tools/grid/status.hpp"

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace magstation::grid;
    const Arguments arguments = parse_arguments(argc, argv);
    if (arguments.command != Command::Run) return magstation::tools::answer(TOOL_NAME, help_text(), arguments);
    return exit_code(run(arguments.options, STDERR_FILENO));
}
