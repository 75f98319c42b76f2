// magstation: the station dialogue on the console.
#include "console/console.hpp"
#include "console/exit.hpp"
#include "console/reports.hpp"
#include "console/traps.hpp"
#include "dialogue/dialogue.hpp"

int main() {
    using namespace magstation;
    establish_fp_environment();
    open_console();
    const Result<int> end = station_dialogue();
    if (!end) report_fault(end.fault());
    normal_exit(end.value());
}
