// magstation: the station dialogue on the console.
#include "console/console.hpp"
#include "console/exit.hpp"
#include "console/reports.hpp"
#include "console/traps.hpp"
#include "dialogue/dialogue.hpp"
#include "dialogue/usage.hpp"

int main(int argc, char** argv) {
    using namespace magstation;
    // --help and --version answer and end; any other argument is ignored.
    if (const std::optional<int> status = answer_usage_options(argc, argv)) return *status;
    establish_fp_environment();
    open_console();
    const Result<int> end = station_dialogue();
    if (!end) report_fault(end.fault());
    normal_exit(end.value());
}
