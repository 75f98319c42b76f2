// The worked example through the installed package: the Reals of the station
// 40, 250 bit for bit, and the fault of latitude 180.
#include <magstation/quantities.hpp>
#include <magstation/station.hpp>
#include <magstation/text.hpp>
#include <magstation/version.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

int main() {
    using magstation::Real;
    const magstation::StationResult r = magstation::compute_station(Real(40.0f), Real(250.0f));
    if (!r) return 1;
    const magstation::StationValues& v = r.values;
    // In the order of the catalogue of quantities.
    const std::uint32_t want[] = {0x4240e560, 0x439c0aa0, 0x4253d4fe, 0x3fad0e56, 0x4284e45a, 0x3e3cd647, 0x3d3fee63,
                                  0x3edf7892, 0x3ef3c837, 0x41641c60, 0x4240e56f, 0x439c0aa7, 0x4253d4b1, 0x4284e450};
    static_assert(std::size(want) == magstation::QUANTITY_COUNT);
    for (std::size_t i = 0; i < magstation::QUANTITY_COUNT; ++i) {
        const magstation::Quantity& q = magstation::QUANTITIES[i];
        if (std::bit_cast<std::uint32_t>((v.*q.member).stored()) != want[i]) {
            std::printf("%.*s differs\n", static_cast<int>(q.name.size()), q.name.data());
            return 1;
        }
    }
    if (magstation::quantity_named("modip")->unit != "degree") return 1;
    // The number text of the library: the dialogue's reading and the forms the tools print.
    Real latitude;
    if (magstation::read_real("1.5D1", latitude) != magstation::ReadError::None || latitude.stored() != 15.0f) return 1;
    char text[magstation::NUMBER_TEXT_MAX];
    const std::string_view thousandths(text,
                                       static_cast<std::size_t>(magstation::format_thousandths(v.modip, text) - text));
    if (thousandths != "52.958") return 1;
    const magstation::StationResult bad = magstation::compute_station(Real(180.0f), Real(0.0f));
    if (bad || bad.fault.code() != "M6201" || bad.fault.text() != "sqrt: DOMAIN error") return 1;
    std::printf("C++ %s: modip %.3f\n", MAGSTATION_VERSION_STRING, static_cast<double>(v.modip));
    return 0;
}
