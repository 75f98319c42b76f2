// The texts of a grid file's attributes: what the file holds, how it was
// made and by what.
#pragma once

#include "tools/grid/axis.hpp"
#include "tools/grid/quantities.hpp"

#include "magstation/real.hpp"

#include <ctime>
#include <string>
#include <vector>

namespace magstation::grid {

struct FileTexts {
    std::string title;
    std::string source;    // the program and its version
    std::string model;     // what computes the values
    std::string history;   // when and by which command line
    std::string altitude;  // "300 km"
    std::string comment;   // what the model's coefficients are, and what they are not
};

// The texts of a file made now (`now`) by `command_line`, with the values
// at `altitude_km`.
FileTexts file_texts(const std::vector<std::string>& command_line, Real altitude_km, std::time_t now);

// A quantity's long_name: its name, and the altitude where it enters.
std::string long_name(const Quantity& quantity, const FileTexts& texts);
// A quantity's comment: how its value is held.
std::string comment(const Quantity& quantity);

// A coordinate variable's comment: how its values were made.
std::string coordinate_comment(const Axis& axis);
// The longitude variable's comment: which convention its values follow
// (0 ... 360 east, the dialogue's, or -180 ... 180), then how they were made.
std::string longitude_comment(const Axis& axis);

// The command line as a shell would read it back: words quoted where needed.
std::string shell_words(const std::vector<std::string>& words);

}  // namespace magstation::grid
