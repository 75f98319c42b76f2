// The fixed-point text of a FixedField, described rather than spelled out:
// its length grows with the decimals, so the console writes it as runs.
#pragma once

#include "magstation/real.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace magstation::text_detail {

// A single-precision value shows at most seven significant digits.
constexpr int MAX_SHOWN_DIGITS = 7;

// The fixed-point text of a Real, described rather than spelled out, since
// its length grows with the decimals: an optional minus sign, the kept
// digits, and zeros wherever a shown position lies beyond them.
struct FixedText {
    const char* marker = nullptr;  // "1#INF", "1#IND" or "1#NAN" for a value that is no finite number
    bool minus = false;
    int exponent = 0;        // e: digits before the point when positive, zeros after it when negative
    std::int64_t shown = 0;  // n = decimals + e, the digits shown
    std::int64_t decimals = 0;
    char kept[MAX_SHOWN_DIGITS + 1] = {};
    int kept_count = 0;  // never more than shown

    std::int64_t length() const {
        if (marker != nullptr) return MARKER_LENGTH;
        return (minus ? 1 : 0) + std::max(exponent, 0) + (exponent == 0 && shown == 0 ? 1 : 0) + 1 + decimals;
    }

    // Hands the text to `sink` as runs: sink.run(bytes, count) and
    // sink.repeat(byte, count).
    template <class Sink>
    void emit(Sink& sink) const {
        if (marker != nullptr) {
            sink.run(marker, MARKER_LENGTH);
            return;
        }
        if (minus) sink.run("-", 1);
        const std::int64_t kept_end = kept_count;
        if (exponent > 0) {
            const std::int64_t from_kept = std::min<std::int64_t>(exponent, kept_end);
            sink.run(kept, static_cast<std::size_t>(from_kept));
            sink.repeat('0', static_cast<std::size_t>(exponent - from_kept));
        }
        if (exponent == 0 && shown == 0) sink.run("0", 1);
        sink.run(".", 1);
        if (exponent < 0) sink.repeat('0', static_cast<std::size_t>(-exponent));
        const std::int64_t start = std::max(exponent, 0);
        if (start < kept_end) sink.run(kept + start, static_cast<std::size_t>(kept_end - start));
        const std::int64_t zeros_from = std::max(start, kept_end);
        if (shown > zeros_from) sink.repeat('0', static_cast<std::size_t>(shown - zeros_from));
    }

    static constexpr std::int64_t MARKER_LENGTH = 5;
};

// The fixed-point text of `value` with `decimals` digits after the point.
FixedText fixed_text(Real value, int decimals);

}  // namespace magstation::text_detail
