// The station dialogue: the program's main routine.
#pragma once

namespace magstation {

// Runs the station loop on the console; returns 0 after a reply other than Y or y.
int station_dialogue();

}  // namespace magstation
