// The text of the progress line.
#pragma once

#include <cstdint>
#include <string>

namespace magstation::grid {

struct ProgressState {
    std::uint64_t rows_done = 0, rows = 0;
    std::uint64_t points_done = 0, points = 0;
    double seconds = 0;  // since the computation began
};

// "magstation-grid [#####.....]  37%  667/1801 rows  0:12 left", never
// wider than `width` columns: the bar takes what the rest leaves, down to 5
// columns inside its brackets; narrower, the parts go in turn (the tool's
// name, the rows, the bar, the time left) until the percentage alone, and
// below its 4 columns nothing. "--:--" until a point is done.
std::string progress_line(const ProgressState& state, int width);

// "0:07", "12:34", "1:02:03".
std::string duration_text(double seconds);

}  // namespace magstation::grid
