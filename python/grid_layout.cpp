// The grid tool's axes and attribute texts for magstation.grid(): see
// grid_layout.hpp. The ranges, axes, quantities and texts are the tool's own
// sources, compiled into the module, so the coordinates are the tool's bit
// for bit and the attributes word for word.
#include "python/grid_layout.hpp"

#include "tools/common/altitude.hpp"
#include "tools/grid/axis.hpp"
#include "tools/grid/decimal_range.hpp"
#include "tools/grid/metadata.hpp"
#include "tools/grid/quantities.hpp"

#include "magstation/station.hpp"

#include <pybind11/numpy.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace magstation::python {

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// ValueError with a message, all of it: each character that Python does not
// print as it is (a NUL, a newline, a tab) shown as repr shows it, "\x00",
// "\n", "\t", so that nothing cuts the message short or hides what was
// refused. Printable text stands as the tool writes it.
[[noreturn]] void refuse(const std::string& message) {
    const py::str text = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(message.data(), static_cast<py::ssize_t>(message.size()), "backslashreplace"));
    if (!text) throw py::error_already_set();
    std::string shown;
    for (const py::handle c : text) {
        if (c.attr("isprintable")().cast<bool>()) {
            shown += c.cast<std::string>();
        } else {
            const std::string r = py::repr(c).cast<std::string>();  // "'\x00'"
            shown += r.substr(1, r.size() - 2);
        }
    }
    PyErr_SetObject(PyExc_ValueError, py::str(shown).ptr());
    throw py::error_already_set();
}

// The range's text read as the tool reads --lat or --lon; ValueError with
// the tool's message, the argument named as in Python, when it is refused.
grid::DecimalRange read_range(const std::string& name, const std::string& text, bool latitude) {
    using grid::RangeError;
    grid::DecimalRange range;
    std::string part;
    std::string error;
    switch (grid::DecimalRange::parse(text, range, part)) {
        case RangeError::None: break;
        case RangeError::Syntax: error = name + " needs \"START:STOP:STEP\", not " + quoted(text); break;
        case RangeError::NotANumber: error = name + ": " + quoted(part) + " is not a number"; break;
        case RangeError::TooManyDigits:
            error = name + ": " + quoted(part) + " needs more than 36 digits to be computed exactly";
            break;
        case RangeError::StepNotPositive: error = name + ": the step must be positive, not " + quoted(part); break;
        case RangeError::StartAfterStop:
            error = name + ": the start " + quoted(part) + " is after the stop in " + quoted(text);
            break;
        case RangeError::TooManyPoints:
            error = name + ": " + quoted(text) + " has more than " + std::to_string(grid::MAX_POINTS) + " values";
            break;
    }
    if (error.empty() && latitude) {
        const grid::Decimal low{-90, 0}, high{90, 0};
        for (const grid::Decimal& end : {range.start(), range.stop()})
            if (grid::compare(end, low) < 0 || grid::compare(end, high) > 0)
                error = name + ": latitudes lie within -90 ... 90, and " + quoted(text) + " goes beyond";
    }
    if (!error.empty()) refuse(error);
    return range;
}

// The axis of the range, checked as the tool checks it.
grid::Axis checked_axis(const std::string& name, const std::string& text, const grid::DecimalRange& range) {
    const grid::Axis axis(range);
    std::string where;
    switch (axis.check(where)) {
        case grid::AxisError::None: break;
        case grid::AxisError::OutOfRange:
            refuse(name + ": the value " + where + " of " + quoted(text) + " is beyond the single-precision range");
        case grid::AxisError::Collapsed:
            refuse(name + ": the step of " + quoted(text) + " is finer than single precision holds: the value " +
                   where + " reads as the same number as the one before it");
    }
    return axis;
}

// The coordinates of a range (float32) and the coordinate variable's
// comment, as the tool writes them.
py::tuple grid_axis(const std::string& name, const std::string& text) {
    const bool latitude = name == "lat";
    const grid::Axis axis = checked_axis(name, text, read_range(name, text, latitude));
    py::array_t<float> values(static_cast<py::ssize_t>(axis.size()));
    float* data = values.mutable_data();
    for (std::uint64_t k = 0; k < axis.size(); ++k) data[k] = axis.at(k).stored();
    const std::string comment = latitude ? grid::coordinate_comment(axis) : grid::longitude_comment(axis);
    return py::make_tuple(values, comment);
}

// The texts of a grid of these variables (a comma-separated list, as
// --vars) at this altitude: the global attributes (title, model, comment)
// and, for each variable in order, (name, long_name, units, comment).
py::dict grid_texts(const std::string& vars, float altitude_km) {
    std::vector<const grid::Quantity*> quantities;
    std::string error;
    if (!grid::parse_quantities(vars, quantities, error)) refuse("vars: " + error);
    const grid::FileTexts texts = grid::file_texts({}, Real(altitude_km), 0);
    py::list variables;
    for (const grid::Quantity* q : quantities)
        variables.append(
            py::make_tuple(std::string(q->name), grid::long_name(*q, texts), std::string(q->units), grid::comment(*q)));
    py::dict result;
    result["title"] = texts.title;
    result["model"] = texts.model;
    result["comment"] = texts.comment;
    result["variables"] = variables;
    return result;
}

// The altitude of a grid, checked as the tool checks --altitude: km is the
// float32 that station() makes of the argument, text the argument as
// Python's str() shows it. An altitude the station computation refuses is
// a ValueError with the tool's message, the argument named as in Python:
// "altitude_km '5000000.0' is outside -1000 ... 1000000 km"; a NaN or an
// infinity, which the tool cannot read as a number, as the tool's reader
// refuses its text: "altitude_km needs a number of km, not 'nan'".
void check_altitude(float km, const std::string& text) {
    const Real altitude(km);
    if (altitude_in_range(altitude)) return;
    const std::string name = "altitude_km";
    const bool finite = (std::bit_cast<std::uint32_t>(altitude.stored()) & 0x7FFFFFFFu) < 0x7F800000u;
    std::string error;
    if (!finite) {
        Real ignored;
        error = tools::read_altitude_option(name, text, ignored);
    }
    refuse(error.empty() ? tools::altitude_refusal(name, text) : error);
}

}  // namespace

void define_grid_layout(py::module_& m) {
    m.def("_grid_axis", &grid_axis, py::arg("name"), py::arg("text"),
          "The coordinates (float32) of the range \"START:STOP:STEP\" and the coordinate variable's comment, "
          "exactly as magstation-grid makes them for --lat (name \"lat\") or --lon. ValueError for a range the "
          "tool refuses.");
    m.def("_grid_texts", &grid_texts, py::arg("vars"), py::arg("altitude_km"),
          "The attribute texts magstation-grid writes for these variables (comma-separated) at this altitude.");
    m.def("_grid_altitude", &check_altitude, py::arg("km"), py::arg("text"),
          "ValueError with magstation-grid's message when the tool refuses the altitude km (a float32), shown as "
          "text.");
}

}  // namespace magstation::python
