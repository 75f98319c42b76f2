// The station dialogue: prompt for a station, read it, compute its
// geomagnetic coordinates and field, print the rounded results, and ask
// whether to go on.
#include "dialogue/dialogue.hpp"

#include "console/console.hpp"

#include "magstation/station.hpp"

#include <span>

namespace magstation {
namespace {

// The program's variables: static, zero at start-up. A null value in the
// station reply leaves a coordinate as the previous station had it.
Real geolatitude, geolongitude;
char answer[1];

constexpr char YES_UPPER = 'Y';
constexpr char YES_LOWER = 'y';

constexpr EditItem TEXT{EditKind::TextField};
constexpr EditItem NO_ADVANCE{EditKind::NoAdvance};
constexpr EditItem RECORD_BREAK{EditKind::RecordBreak};
constexpr EditItem note_items[] = {TEXT};
constexpr EditItem prompt_items[] = {TEXT, NO_ADVANCE};
constexpr EditItem coordinates_items[] = {TEXT, {EditKind::FixedField, 2, 8, 2}, TEXT};
constexpr EditItem two_decimal_items[] = {TEXT, {EditKind::FixedField, 1, 8, 2}, TEXT};
constexpr EditItem three_decimal_items[] = {TEXT, {EditKind::FixedField, 1, 8, 3}, TEXT};
constexpr EditItem question_items[] = {RECORD_BREAK, TEXT, NO_ADVANCE};
constexpr EditItem reply_items[] = {TEXT};

constexpr FormatSpec note{note_items};
constexpr FormatSpec prompt{prompt_items};
constexpr FormatSpec coordinates{coordinates_items};
constexpr FormatSpec two_decimal_result{two_decimal_items};
constexpr FormatSpec three_decimal_result{three_decimal_items};
constexpr FormatSpec question{question_items};
constexpr FormatSpec reply{reply_items};

void write(const FormatSpec& layout, std::initializer_list<OutputItem> items) {
    write_formatted(layout, std::span<const OutputItem>(items.begin(), items.size()));
}

}  // namespace

Result<int> station_dialogue() {
    for (;;) {
        write_list();
        write(note, {" NOTE:  GEOLATITUDE -90.0 -  90.0"});
        write(note, {"       GEOLONGITUDE   0.0 - 360.0"});
        write(prompt, {" GEOLATITUDE,GEOLONGITUDE(DEG.) = "});
        Real* const station_reply[] = {&geolatitude, &geolongitude};
        read_list(station_reply);

        // The conversion, the field and the roundings; fh is formed after
        // the first two result lines, so a fault there ends the run after them.
        const StationResult station = compute_station(geolatitude, geolongitude);
        if (!station && !station.faulted_forming_fh) return station.fault;
        const StationValues& v = station.values;

        write(coordinates, {"  GMlat, GMlong = ", v.gm_lat, v.gm_long, " (Deg.)"});
        write(two_decimal_result, {"  MODIFIED DIP =", v.modip, " (Deg.)"});
        if (!station) return station.fault;
        write(three_decimal_result, {"  fH=", v.fh, " (MHz)"});
        write(three_decimal_result, {"  DIP=", v.dip, " (Deg.)"});
        write(question, {" Do you want to continue for another station (Y/N)?"});
        read_formatted(reply, answer);

        if (answer[0] != YES_UPPER && answer[0] != YES_LOWER) return 0;
    }
}

}  // namespace magstation
