// The codes and texts of faults, made once from the message catalogue, so that
// a fault's text is the report's text without its line ends.
#include "numeric/messages.hpp"

#include "magstation/station.hpp"

#include <array>
#include <cstddef>

namespace magstation {
namespace {

constexpr std::size_t TEXT_CAPACITY = 48;

// A short text held in place, built at compile time. The characters after
// its length stay NUL, so that its data ends as a C string does.
struct Text {
    char chars[TEXT_CAPACITY] = {};
    std::size_t length = 0;

    constexpr void append(std::string_view s) {
        for (char c : s) {
            if (c == '\r' || c == '\n') break;  // a catalogue text up to its line end
            chars[length++] = c;
        }
    }
    constexpr std::string_view view() const { return {chars, length}; }
};

constexpr std::string_view BUILTIN_NAMES[] = {"anint", "sign", "sin", "cos", "asin", "acos", "sqrt"};
constexpr std::size_t BUILTIN_COUNT = std::size(BUILTIN_NAMES);
constexpr std::size_t FP_FAULT_COUNT = 12;
constexpr std::size_t STATUS_COUNT = 6;

// The codes of numbers 1 ... Count: the prefix and the number in `digits`
// digits, "M61" 03 or "M620" 1.
template <std::size_t Count>
constexpr std::array<Text, Count> codes(std::string_view prefix, int digits) {
    std::array<Text, Count> all{};
    for (unsigned number = 1; number <= Count; ++number) {
        Text& t = all[number - 1];
        t.append(prefix);
        if (digits == 2) t.chars[t.length++] = static_cast<char>('0' + number / 10);
        t.chars[t.length++] = static_cast<char>('0' + number % 10);
    }
    return all;
}

// Index k - 1: "M61kk" and "floating-point error: " with the fault's text.
constexpr auto FP_CODES = codes<FP_FAULT_COUNT>("M61", 2);
constexpr auto FP_TEXTS = [] {
    std::array<Text, FP_FAULT_COUNT> texts{};
    // The frame's text after its line end: "- floating-point error: ".
    const std::string_view frame = message_text(Message::FloatingPointFrame);
    const std::string_view after_dash = frame.substr(frame.find("- ") + 2);
    for (unsigned k = 1; k <= FP_FAULT_COUNT; ++k) {
        texts[k - 1].append(after_dash);
        texts[k - 1].append(message_text(static_cast<FpFault>(k)));
    }
    return texts;
}();

// Status n - 1: "M620n"; function f, status n - 1: the name and the status text.
constexpr auto STATUS_CODES = codes<STATUS_COUNT>("M620", 1);
constexpr auto FUNCTION_TEXTS = [] {
    std::array<std::array<Text, STATUS_COUNT>, BUILTIN_COUNT> texts{};
    for (std::size_t f = 0; f < BUILTIN_COUNT; ++f) {
        for (unsigned n = 1; n <= STATUS_COUNT; ++n) {
            texts[f][n - 1].append(BUILTIN_NAMES[f]);
            texts[f][n - 1].append(message_text(static_cast<FunctionStatus>(n)));
        }
    }
    return texts;
}();

static_assert(FP_CODES[2].view() == "M6103" && FP_CODES[11].view() == "M6112");
static_assert(STATUS_CODES[0].view() == "M6201" && STATUS_CODES[4].view() == "M6205");
static_assert(FP_TEXTS[2].view() == "floating-point error: divide by 0");
static_assert(FUNCTION_TEXTS[6][0].view() == "sqrt: DOMAIN error");
static_assert(FUNCTION_TEXTS[3][4].view() == "cos: TLOSS error");
static_assert(FP_TEXTS[8].view() == "floating-point error: ");

// The refusals' codes and texts, the library's own: no catalogue text.
constexpr std::size_t REFUSAL_COUNT = 5;
constexpr auto REFUSAL_CODES = codes<REFUSAL_COUNT>("E000", 1);
constexpr auto REFUSAL_TEXTS = [] {
    std::array<Text, REFUSAL_COUNT> texts{};
    texts[0].append("altitude outside ");
    texts[0].append(ALTITUDE_RANGE_TEXT);
    texts[1].append("latitude is not a number");
    texts[2].append("longitude is not a number");
    texts[3].append("date outside the model");
    texts[4].append("position not finite or out of range");
    return texts;
}();
static_assert(REFUSAL_CODES[0].view() == "E0001" && REFUSAL_CODES[2].view() == "E0003");
static_assert(REFUSAL_TEXTS[0].view() == "altitude outside -1000 ... 1000000 km");
static_assert(static_cast<std::size_t>(Refusal::Position) == REFUSAL_COUNT);

// Every text leaves room for its NUL.
constexpr bool all_end_in_nul() {
    bool fit = true;
    for (const Text& t : FP_TEXTS) fit = fit && t.length < TEXT_CAPACITY;
    for (const Text& t : REFUSAL_TEXTS) fit = fit && t.length < TEXT_CAPACITY;
    for (const auto& texts : FUNCTION_TEXTS) {
        for (const Text& t : texts) fit = fit && t.length < TEXT_CAPACITY;
    }
    return fit;
}
static_assert(all_end_in_nul());

// The index into the tables, kept in range whatever the value holds.
constexpr std::size_t slot(unsigned number, std::size_t count) {
    return (number >= 1 && number <= count) ? number - 1 : 0;
}

}  // namespace

std::string_view builtin_name(Builtin function) noexcept {
    const auto f = static_cast<std::size_t>(function);
    return f < BUILTIN_COUNT ? BUILTIN_NAMES[f] : std::string_view("?");
}

std::string_view Fault::code() const noexcept {
    if (family_ == Family::FloatingPoint) return FP_CODES[slot(number_, FP_FAULT_COUNT)].view();
    if (family_ == Family::Refusal) return REFUSAL_CODES[slot(number_, REFUSAL_COUNT)].view();
    return STATUS_CODES[slot(number_, STATUS_COUNT)].view();
}

std::string_view Fault::text() const noexcept {
    if (family_ == Family::FloatingPoint) return FP_TEXTS[slot(number_, FP_FAULT_COUNT)].view();
    if (family_ == Family::Refusal) return REFUSAL_TEXTS[slot(number_, REFUSAL_COUNT)].view();
    const auto f = static_cast<std::size_t>(function_);
    return FUNCTION_TEXTS[f < BUILTIN_COUNT ? f : 0][slot(number_, STATUS_COUNT)].view();
}

}  // namespace magstation
