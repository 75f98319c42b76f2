#include "console/console.hpp"
#include "dialogue/dialogue.hpp"
#include "numeric/numeric.hpp"

int main() {
    magstation::establish_fp_environment();
    magstation::open_console();
    magstation::normal_exit(magstation::station_dialogue());
}
