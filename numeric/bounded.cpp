// The calling thread's doubt of the bounded format: see bounded.hpp.
#include "numeric/bounded.hpp"

namespace magstation::bounded {
namespace {

thread_local bool doubt_raised = false;

}  // namespace

void doubt() noexcept { doubt_raised = true; }
bool doubted() noexcept { return doubt_raised; }
void set_doubt(bool value) noexcept { doubt_raised = value; }

}  // namespace magstation::bounded
