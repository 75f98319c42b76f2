// What the tools share of a tool: see tool.hpp.
#include "tools/common/tool.hpp"

#include "tools/common/descriptors.hpp"

#include "magstation/version.hpp"

#include <cerrno>
#include <unistd.h>

namespace magstation::tools {

namespace {

// The help or version text on standard output: OK, or TROUBLE with the
// write error reported when standard output refuses it.
int show(std::string_view tool, std::string_view text) {
    if (write_all(STDOUT_FILENO, text)) return OK;
    report_trouble(tool, STDERR_FILENO, "write error on standard output", errno);
    return TROUBLE;
}

// "TOOL: MESSAGE" and the pointer to --help on standard error: TROUBLE.
int usage_error(std::string_view tool, std::string_view message) {
    std::string text(message);
    text += "\nTry '";
    text += tool;
    text += " --help' for more information.";
    report(tool, STDERR_FILENO, text);
    return TROUBLE;
}

constexpr std::string_view MODEL_OUTPUTS = R"(  x_north y_east z_down   field components (north, east, down) at the
                          altitude, gauss
  f_total      total field intensity at the altitude, gauss
  dec          declination, degrees, positive east
  gm_lat_raw gm_long_raw modip_raw dip_raw
               gm_lat, gm_long, modip and dip before the rounding
)";

}  // namespace

std::string help_with_model_outputs(std::string_view before, std::string_view after) {
    std::string text(before);
    text += MODEL_OUTPUTS;
    text += after;
    return text;
}

std::string version_text(std::string_view tool) { return std::string(tool) + " " MAGSTATION_VERSION_STRING "\n"; }

int answer(std::string_view tool, std::string_view help, Command command, std::string_view error) {
    switch (command) {
        case Command::Help: return show(tool, help);
        case Command::Version: return show(tool, version_text(tool));
        case Command::UsageError: return usage_error(tool, error);
        case Command::Run: break;
    }
    return TROUBLE;  // a run is the tool's own
}

}  // namespace magstation::tools
