#include "dialogue/dialogue.hpp"

namespace magstation {
int station_dialogue() { return 0; }
}  // namespace magstation
