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

// "magstation-grid [#####.....]  37%  667/1801 rows  0:12 left", fitted to
// `width` columns (the bar takes what the rest leaves, none below 10
// columns); "--:--" until a point is done.
std::string progress_line(const ProgressState& state, int width);

// "0:07", "12:34", "1:02:03".
std::string duration_text(double seconds);

}  // namespace magstation::grid
