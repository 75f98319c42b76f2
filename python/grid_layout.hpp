// What magstation.grid() takes from the grid tool: the coordinates of a
// START:STOP:STEP range, exactly the tool's, and the texts of its file's
// attributes, so that a Dataset made in Python and the tool's file agree.
#pragma once

#include <pybind11/pybind11.h>

namespace magstation::python {

// Adds _grid_axis, _grid_texts and _grid_altitude to the module (see
// grid_layout.cpp).
void define_grid_layout(pybind11::module_& m);

}  // namespace magstation::python
