// Faults as values: what stopped a computation, and results that carry one.
//
// magstation's arithmetic has the faults of the 80-bit format (an invalid
// operation, a division by zero, an overflow, a store beyond the Real range
// included) and the errors of its built-in functions (the square root of a
// negative number, the sine of a value so large that no digit of it is
// left). Where the dialogue would end with a run-time error report, a library
// call hands back a Fault that carries the same code and text:
//
//   M6201  sqrt: DOMAIN error
//   M6205  cos: TLOSS error
//   M6103  floating-point error: divide by 0
//
// Beside those, the library refuses some inputs before any arithmetic, with
// a fault of its own that no dialogue report carries: a code of the letter E
// and four digits, never that of a run-time error report (M61kk, M620n,
// R60nn) or of a reading error (F61nn):
//
//   E0001  altitude outside -1000 ... 1000000 km
//   E0002  latitude is not a number
//   E0003  longitude is not a number
//   E0004  date outside the model             (dated models, models.hpp)
//   E0005  position not finite or out of range (dated models)
//
// A Fault is a small trivially copyable value; its texts are static.
#pragma once

#include "magstation/api.hpp"

#include <cstdint>
#include <string_view>

namespace magstation {

// The built-in functions, as their error reports name them.
enum class Builtin : std::uint8_t { Anint, Sign, Sin, Cos, Asin, Acos, Sqrt };

// The name a report shows: "anint", "sign", "sin", "cos", "asin", "acos" or "sqrt".
MAGSTATION_API std::string_view builtin_name(Builtin function) noexcept;

// The status of a built-in function. Underflow and partial loss of
// precision are never faults: the function's result stands.
enum class FunctionStatus : std::uint8_t {
    Domain = 1,
    Sing = 2,
    Overflow = 3,
    Underflow = 4,
    TotalLoss = 5,  // TLOSS: a sine or cosine of 2^31 radians or more
    PartialLoss = 6,
};

// The floating-point faults by their index k, which the code M61kk shows.
// Only Invalid, DivideByZero and Overflow are trapped; the others exist in
// the catalogue of report texts.
enum class FpFault : std::uint8_t {
    Invalid = 1,
    Denormal = 2,
    DivideByZero = 3,
    Overflow = 4,
    Underflow = 5,
    Inexact = 6,
    Unemulated = 7,
    SquareRoot = 8,
    Unnamed = 9,  // its report has no text
    StackOverflow = 10,
    StackUnderflow = 11,
    ExplicitlyGenerated = 12,
};

// The inputs the library refuses, by the number n that the code E000n shows.
enum class Refusal : std::uint8_t {
    Altitude = 1,   // outside ALTITUDE_MIN_KM ... ALTITUDE_MAX_KM (station.hpp)
    Latitude = 2,   // a NaN latitude (the geomagnetic one for to_geographic)
    Longitude = 3,  // a NaN longitude (the geomagnetic one for to_geographic)
    Date = 4,       // a dated model's date outside its range (models.hpp)
    Position = 5,   // a dated model's latitude, longitude or height not finite or out of range
};

class MAGSTATION_API Fault {
public:
    enum class Family : std::uint8_t { FloatingPoint, MathFunction, Refusal };

    static constexpr Fault floating_point(FpFault fault) noexcept {
        return Fault(Family::FloatingPoint, static_cast<std::uint8_t>(fault), Builtin::Anint);
    }
    static constexpr Fault math_function(Builtin function, FunctionStatus status) noexcept {
        return Fault(Family::MathFunction, static_cast<std::uint8_t>(status), function);
    }
    static constexpr Fault refusal(Refusal input) noexcept {
        return Fault(Family::Refusal, static_cast<std::uint8_t>(input), Builtin::Anint);
    }

    // An invalid operation: what a default-made Fault holds.
    constexpr Fault() noexcept = default;

    constexpr Family family() const noexcept { return family_; }
    // For a floating-point fault.
    constexpr FpFault fp_fault() const noexcept { return static_cast<FpFault>(number_); }
    // For a math-function error.
    constexpr Builtin function() const noexcept { return function_; }
    constexpr FunctionStatus status() const noexcept { return static_cast<FunctionStatus>(number_); }
    // For a refused input.
    constexpr Refusal refused() const noexcept { return static_cast<Refusal>(number_); }

    // The report's code: "M61" and the index in two digits, or "M620" and the
    // status; for a refusal "E000" and its number.
    std::string_view code() const noexcept;
    // The report's text, as its second line shows it after "- ":
    // "floating-point error: divide by 0" or "sqrt: DOMAIN error"; for a
    // refusal the library's own text, "altitude outside -1000 ... 1000000 km"
    // or "latitude is not a number".
    std::string_view text() const noexcept;
    // Both views point into static storage, and a NUL follows each, so that
    // data() serves as a C string.

    friend constexpr bool operator==(const Fault&, const Fault&) noexcept = default;

private:
    constexpr Fault(Family family, std::uint8_t number, Builtin function) noexcept
        : family_(family), number_(number), function_(function) {}

    Family family_ = Family::FloatingPoint;
    std::uint8_t number_ = static_cast<std::uint8_t>(FpFault::Invalid);
    Builtin function_ = Builtin::Anint;
};

// A value of type T, or the Fault that stopped its computation.
template <class T>
class Result {
public:
    constexpr Result(const T& value) noexcept : value_(value), ok_(true) {}
    constexpr Result(Fault fault) noexcept : fault_(fault), ok_(false) {}
    // The default Fault, with a default-made value: a place for a result yet to come.
    constexpr Result() noexcept : ok_(false) {}

    constexpr bool ok() const noexcept { return ok_; }
    constexpr explicit operator bool() const noexcept { return ok_; }

    // The value; a default-made T when the computation faulted.
    constexpr const T& value() const noexcept { return value_; }
    constexpr const T& operator*() const noexcept { return value_; }
    constexpr const T* operator->() const noexcept { return &value_; }

    // The fault; meaningful only when !ok().
    constexpr Fault fault() const noexcept { return fault_; }

private:
    T value_{};
    Fault fault_{};
    bool ok_;
};

}  // namespace magstation
