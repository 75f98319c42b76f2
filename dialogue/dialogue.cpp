// The station dialogue: prompt for a station, read it, compute its
// geomagnetic coordinates and field, print the rounded results, and ask
// whether to go on.
#include "dialogue/dialogue.hpp"

#include "console/console.hpp"
#include "model/model.hpp"
#include "numeric/numeric.hpp"

#include <span>

namespace magstation {
namespace {

// The program's variables: static, zero at start-up. A null value in the
// station reply leaves a coordinate as the previous station had it.
Real geolatitude, geolongitude;
Real gm_lat, gm_long;
Real x_north, y_east, z_down, f_total, dip, dec, modip;
Real fh;
char answer[1];

const Real STATION_ALTITUDE_KM(300.0f);
const Real ROUND_SCALE(1000.0f);
const Real FH_SCALE(2840.0f);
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

// v to thousandths: the product and the quotient stay in the working format
// and are rounded to a Real by the store.
Real thousandths(Real v) { return to_real(anint(v * ROUND_SCALE) / ROUND_SCALE); }

}  // namespace

int station_dialogue() {
    for (;;) {
        write_list();
        write(note, {" NOTE:  GEOLATITUDE -90.0 -  90.0"});
        write(note, {"       GEOLONGITUDE   0.0 - 360.0"});
        write(prompt, {" GEOLATITUDE,GEOLONGITUDE(DEG.) = "});
        Real* const station[] = {&geolatitude, &geolongitude};
        read_list(station);

        int direction = 0;
        convert_geomagnetic(direction, geolongitude, geolatitude, gm_long, gm_lat);
        main_field(geolatitude, geolongitude, STATION_ALTITUDE_KM, x_north, y_east, z_down, f_total, dip, dec,
                   modip);

        gm_lat = thousandths(gm_lat);
        gm_long = thousandths(gm_long);
        dip = thousandths(dip);
        modip = thousandths(modip);
        raise_pending_faults();

        write(coordinates, {"  GMlat, GMlong = ", gm_lat, gm_long, " (Deg.)"});
        write(two_decimal_result, {"  MODIFIED DIP =", modip, " (Deg.)"});
        fh = to_real(anint(f_total * FH_SCALE) / ROUND_SCALE);
        raise_pending_faults();
        write(three_decimal_result, {"  fH=", fh, " (MHz)"});
        write(three_decimal_result, {"  DIP=", dip, " (Deg.)"});
        write(question, {" Do you want to continue for another station (Y/N)?"});
        read_formatted(reply, answer);

        if (answer[0] != YES_UPPER && answer[0] != YES_LOWER) return 0;
    }
}

}  // namespace magstation
