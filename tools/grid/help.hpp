// The text of --help (tools::version_text makes that of --version).
#pragma once

#include <string>

namespace magstation::grid {

std::string help_text();

}  // namespace magstation::grid
