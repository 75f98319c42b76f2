// The texts the tool makes: xyz lines, the progress line, and the command
// line as the file's history records it.
#include "tools/grid/metadata.hpp"
#include "tools/grid/progress_text.hpp"
#include "tools/grid/xyz_text.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace magstation::grid {
namespace {

Axis axis(const std::string& text) {
    DecimalRange range;
    std::string part;
    EXPECT_EQ(DecimalRange::parse(text, range, part), RangeError::None) << text;
    return Axis(range);
}

std::string xyz(const std::string& lat, const std::string& lon, const char* quantity) {
    const Quantity* q = find_quantity(quantity);
    const Grid grid{axis(lat), axis(lon), STATION_ALTITUDE_KM, {q}};
    const Tiling tiling(grid.latitudes.size(), grid.longitudes.size());
    TileValues values(1);
    compute_tile(grid, tiling.tile(0), values);
    std::string text(tiling.tile(0).points() * xyz_line_max(), '\0');
    text.resize(static_cast<std::size_t>(format_xyz(tiling.tile(0), values, *q, text.data()) - text.data()));
    return text;
}

TEST(GridTexts, XyzLines) {
    // lon lat value, longitudes along each row; stored values with three
    // decimals, the others with nine digits (the station tool's columns for
    // these stations), NaN where the point faulted.
    EXPECT_EQ(xyz("40:40.5:0.5", "250:250.1:0.1", "modip"),
              "250 40 52.958\n250.1 40 52.966\n250 40.5 53.237\n250.1 40.5 53.246\n");
    EXPECT_EQ(xyz("40:40:1", "250:250:1", "f_total"), "250 40 0.476136893\n");
    EXPECT_EQ(xyz("-0.25:-0.25:1", "1.3e11:1.3e11:1", "dip"), "1.3e+11 -0.25 NaN\n");
}

TEST(GridTexts, ProgressLine) {
    ProgressState state;
    state.rows = 1801;
    state.points = 1801 * 3600;
    // The bar takes what the figures leave of the width.
    EXPECT_EQ(progress_line(state, 60), "magstation-grid [...........]    0%  0/1801 rows  --:-- left");
    state.rows_done = 900;
    state.points_done = state.points / 4;
    state.seconds = 10;
    EXPECT_EQ(progress_line(state, 72), "magstation-grid [#####.................]   25%  900/1801 rows  0:30 left");
    state.rows_done = 1801;
    state.points_done = state.points;
    EXPECT_EQ(progress_line(state, 60), "magstation-grid [#########]  100%  1801/1801 rows  0:00 left");
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{0.2, "0:01"}, Case{59.5, "1:00"}, Case{754, "12:34"},
                          Case{3723, "1:02:03"}, Case{-1, "0:00"}})
        EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

// On a narrow terminal the bar shortens, then the parts go (the name, the
// rows, the bar, the time left) and the line never passes the width.
TEST(GridTexts, ProgressLineFitsNarrowWidths) {
    ProgressState state;
    state.rows = 1801;
    state.points = 1801 * 3600;
    state.rows_done = 667;
    state.points_done = state.points * 37 / 100 + 1;
    state.seconds = 7;
    struct Case {
        int width;
        const char* text;
    };
    for (const Case& c :
         {Case{59, "magstation-grid [###......]   37%  667/1801 rows  0:12 left"},
          Case{56, "magstation-grid [##....]   37%  667/1801 rows  0:12 left"},
          Case{55, "[#######..............]   37%  667/1801 rows  0:12 left"},
          Case{40, "[##....]   37%  667/1801 rows  0:12 left"}, Case{39, "[#######.............]   37%  0:12 left"},
          Case{24, "[#....]   37%  0:12 left"}, Case{23, " 37%  0:12 left"}, Case{15, " 37%  0:12 left"},
          Case{14, " 37%"}, Case{4, " 37%"}, Case{3, ""}, Case{0, ""}, Case{-1, ""}})
        EXPECT_EQ(progress_line(state, c.width), c.text) << c.width;
    // Every width, at the start, midway and at the end, and with counts and
    // times of many digits.
    ProgressState large;
    large.rows = 1000000000;
    large.points = 1000000000;
    for (const std::uint64_t done : {std::uint64_t{0}, std::uint64_t{500000000}, std::uint64_t{1000000000}}) {
        for (ProgressState* s : {&state, &large}) {
            s->rows_done = done * s->rows / 1000000000;
            s->points_done = done * (s->points / 1000000000);
            s->seconds = 40000;
            for (int width = 0; width <= 120; ++width) {
                const std::string line = progress_line(*s, width);
                EXPECT_LE(static_cast<int>(line.size()), width) << width << ": " << line;
                if (width >= 4) {
                    EXPECT_NE(line.find('%'), std::string::npos) << width;
                }
                // The parts shown do not change as the rows grow.
                ProgressState first = *s;
                first.rows_done = 0;
                EXPECT_EQ(line.find(" rows") != std::string::npos,
                          progress_line(first, width).find(" rows") != std::string::npos)
                    << width;
            }
        }
    }
}

TEST(GridTexts, HistoryQuotesTheCommandLineForAShell) {
    EXPECT_EQ(shell_words({"magstation-grid", "--lat=-10:10:0.5", "--output", "out dir/it's.nc", "--vars", ""}),
              "magstation-grid --lat=-10:10:0.5 --output 'out dir/it'\\''s.nc' --vars ''");
    const FileTexts texts = file_texts({"/build/tools/magstation-grid", "--output", "g.nc"}, Real(450.5f), 0);
    EXPECT_EQ(texts.history, "1970-01-01T00:00:00Z: magstation-grid --output g.nc");
    EXPECT_EQ(texts.altitude, "450.5 km");
    EXPECT_EQ(long_name(*find_quantity("modip"), texts), "modified dip at 450.5 km");
    EXPECT_EQ(long_name(*find_quantity("gm_lat"), texts), "geomagnetic (dipole) latitude");
}

TEST(GridTexts, TheLongitudeCommentNamesTheConvention) {
    // The convention is the one the values follow, from the first to the
    // last value (not STOP, which the step may not reach).
    struct Case {
        const char *range, *convention;
    };
    // clang-format off
    const Case cases[] = {
        {"0:359:1",        "degrees east, 0 ... 360, as the magstation dialogue takes them: 110 W is 250"},
        {"0:360:0.5",      "degrees east, 0 ... 360, as the magstation dialogue takes them: 110 W is 250"},
        {"180.5:181:1",    "degrees east, 0 ... 360, as the magstation dialogue takes them: 110 W is 250"},
        {"-180:180:1",     "degrees east, -180 ... 180: 110 W is -110 (250 in the 0 ... 360 convention of the magstation dialogue)"},
        {"-0.5:0:0.5",     "degrees east, -180 ... 180: 110 W is -110 (250 in the 0 ... 360 convention of the magstation dialogue)"},
        {"0:180:10",       "degrees east, within 0 ... 180: the same in the 0 ... 360 and the -180 ... 180 "
                           "convention"},
        {"0:190:20",       "degrees east, within 0 ... 180: the same in the 0 ... 360 and the -180 ... 180 "
                           "convention"},
        {"-180:360:90",    "degrees east, from -180 to 360, beyond both the 0 ... 360 and the -180 ... 180 "
                           "convention"},
        {"360.25:400:100", "degrees east, from 360.25 to 360.25, beyond both the 0 ... 360 and the "
                           "-180 ... 180 convention"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Axis a = axis(c.range);
        EXPECT_EQ(longitude_comment(a), std::string(c.convention) + ". The values are " + coordinate_comment(a))
            << c.range;
    }
}

TEST(GridTexts, TheFileSaysTheCoefficientsAreALegacySet) {
    const FileTexts texts = file_texts({"magstation-grid"}, STATION_ALTITUDE_KM, 0);
    EXPECT_NE(texts.comment.find("epoch is not recorded"), std::string::npos) << texts.comment;
    EXPECT_NE(texts.comment.find("not a current main-field model"), std::string::npos) << texts.comment;
}

}  // namespace
}  // namespace magstation::grid
