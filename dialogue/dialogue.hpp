// The station dialogue: the program's main routine.
#pragma once

#include "magstation/fault.hpp"

namespace magstation {

// Runs the station loop on the console. Returns 0 after a reply other than Y
// or y, or the fault of a station's arithmetic, which ends the run: main
// reports it. Console I/O errors end the program from the failing statement.
Result<int> station_dialogue();

}  // namespace magstation
