// Coefficient files as a hostile user may write them: the reader must refuse
// or accept every text without a crash, a hang or undefined behaviour, and a
// model it accepts must evaluate. The first byte chooses the format the
// path's ending tells (bit 0: .shc, bit 1: .COF, neither: by the content);
// the rest is the file's text.
#include "dated/fast_impl.hpp"
#include "dated/model_data.hpp"
#include "dated/prepared.hpp"
#include "magstation/models.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* path = (data[0] & 1) != 0 ? "fuzz.shc" : (data[0] & 2) != 0 ? "fuzz.COF" : "fuzz";
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    magstation::detail::ModelData model;
    std::string error;
    if (!magstation::detail::read_coefficients(path, text, model, error)) {
        if (error.empty()) std::abort();  // a refusal says why
        return 0;
    }
    if (model.degree < 1 || model.degree > magstation::detail::MAX_DEGREE || model.sets.empty()) std::abort();
    // A model read is one that evaluates: the fast stage at its first date,
    // at a pole and at an ordinary point (the higher stage would take too
    // long for a fuzzer's pace at high degrees, and is tested on its own).
    magstation::detail::PreparedModel prepared;
    if (!magstation::detail::prepare(std::move(model), prepared, error)) return 0;
    const double first = prepared.data.first_year, last = prepared.data.last_year;
    for (const magstation::dated::Point& p :
         {magstation::dated::Point{90.0, 0.0, 0.0, first}, magstation::dated::Point{-33.9, 18.4, 1.5, last},
          magstation::dated::Point{0.0, 359.0, 400.0, (first + last) / 2}}) {
        (void)magstation::dated::fast_evaluate<magstation::dated::FastPlant::None>(prepared, p);
    }
    return 0;
}
