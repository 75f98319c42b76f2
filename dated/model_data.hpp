// A dated model as read from its coefficients: every number is the exact
// decimal written in the file, kept as an integer and a power of ten, so
// that each evaluation stage can turn it into its own format with its own
// bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace magstation::detail {

// mantissa * 10^exponent, exactly. |mantissa| < 2^53, so that it is also an
// exact double.
struct Decimal {
    std::int64_t mantissa = 0;
    int exponent = 0;

    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// The largest degree a coefficient file may have.
inline constexpr int MAX_DEGREE = 200;

// What read_coefficients guarantees of every number of a model, its epochs
// included: a magnitude of at most 10^MAX_DECIMAL_POWER and no digit below
// 10^MIN_DECIMAL_EXPONENT. Each is kept in one form, so that equal values
// are equal Decimals: MIN_DECIMAL_EXPONENT <= exponent <= 0, and a mantissa
// that is a multiple of 10 only with exponent 0 (zero is {0, 0}, 2025.0 is
// {2025, 0}, -29403.41 is {-2940341, -2}). So |mantissa| * 10^(exponent -
// MIN_DECIMAL_EXPONENT) <= 10^29 is an exact integer of 128 bits. For a .COF
// the value five years after the epoch, g + 5 g', is within the bound too:
// at every date a model accepts, each coefficient is at most 10^9 nT.
inline constexpr int MAX_DECIMAL_POWER = 9;
inline constexpr int MIN_DECIMAL_EXPONENT = -20;

// The index of the coefficient (n, m), 1 <= n, 0 <= m <= n, in a table of
// every (n, m) by n, then m: (1,0) (1,1) (2,0) (2,1) (2,2) ...
constexpr std::size_t coefficient_index(int n, int m) noexcept {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2 - 1 + static_cast<std::size_t>(m);
}
constexpr std::size_t coefficient_count(int degree) noexcept { return coefficient_index(degree, degree) + 1; }

// One set of g and h, every (n, m) up to the model's degree; h of m = 0 is 0.
struct Coefficients {
    std::vector<Decimal> g, h;
};

struct ModelData {
    enum class Kind {
        // .shc: coefficients at each of `epochs`, linear between two of them.
        Epochs,
        // .COF: `sets[0]` at `epochs[0]`, `sets[1]` their rates per year.
        SecularVariation,
    };

    std::string name;  // "igrf14", "wmm2025", or the file's path
    Kind kind = Kind::Epochs;
    int degree = 0;
    std::vector<Decimal> epochs;     // increasing; Epochs: one per set; SecularVariation: one
    std::vector<Coefficients> sets;  // Epochs: one per epoch; SecularVariation: value, rate
    // The dates accepted, both ends included, as doubles: the nearest double
    // to the file's first and last epoch (for a .COF, its epoch and five
    // years after it).
    double first_year = 0.0, last_year = 0.0;
};

// The built-in models, read from the project's data files when it was
// built: nullptr for a name that is none of them (and, should the memory to
// read one on its first use be lacking, for that call: a later one tries
// again).
const ModelData* builtin_model(std::string_view name) noexcept;
// The text of a built-in model's file as embedded in the library (for the
// tests): empty for a name that is none of them.
std::string_view builtin_model_text(std::string_view name) noexcept;

// Reads a coefficient file's text, named `path` in messages. The format is
// told by the path's ending (.shc or .cof, any case) or else by the text.
// On failure returns false and sets `error` to "PATH:LINE: reason" or
// "PATH: reason". Allocation failures are the caller's to catch.
bool read_coefficients(std::string_view path, std::string_view text, ModelData& model, std::string& error);

}  // namespace magstation::detail
