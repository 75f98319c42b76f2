// The codes and texts a Fault carries: those of the report it stands for.
#include "magstation/fault.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using magstation::Builtin;
using magstation::Fault;
using magstation::FpFault;
using magstation::FunctionStatus;
using magstation::Refusal;

// The loop index k is both the enumerator's value and the number in the code: k = 3 must give
// "M6103" and "floating-point error: divide by 0".
TEST(Fault, CodesAndTextsOfEveryFloatingPointFault) {
    // Entry k - 1 belongs to fault k. The ninth entry is empty, so that fault's text stops right
    // after the colon and the space.
    const char* const texts[] = {"invalid",   "denormal",       "divide by 0",     "overflow",
                                 "underflow", "inexact",        "unemulated",      "square root",
                                 "",          "stack overflow", "stack underflow", "explicitly generated"};
    for (int k = 1; k <= 12; ++k) {
        const Fault fault = Fault::floating_point(static_cast<FpFault>(k));
        // Five characters and the terminating zero fit; %02d pads a single digit, so 9 gives
        // "M6109" and 10 gives "M6110".
        char code[8];
        std::snprintf(code, sizeof code, "M61%02d", k);
        EXPECT_EQ(fault.code(), code);
        EXPECT_EQ(fault.text(), std::string("floating-point error: ") + texts[k - 1]);
        EXPECT_EQ(fault.family(), Fault::Family::FloatingPoint);
        EXPECT_EQ(fault.fp_fault(), static_cast<FpFault>(k));
    }
}

// The code depends on the status alone and the function shows up only in the text: cos and sin
// with TotalLoss share "M6205" but read "cos: TLOSS error" and "sin: TLOSS error".
TEST(Fault, CodesAndTextsOfMathFunctionErrors) {
    struct Case {
        Builtin function;
        FunctionStatus status;
        const char* code;
        const char* text;
    };
    const Case cases[] = {
        {Builtin::Sqrt, FunctionStatus::Domain, "M6201", "sqrt: DOMAIN error"},
        {Builtin::Asin, FunctionStatus::Sing, "M6202", "asin: SING error"},
        {Builtin::Anint, FunctionStatus::Overflow, "M6203", "anint: OVERFLOW error"},
        {Builtin::Cos, FunctionStatus::TotalLoss, "M6205", "cos: TLOSS error"},
        {Builtin::Sin, FunctionStatus::TotalLoss, "M6205", "sin: TLOSS error"},
        {Builtin::Sign, FunctionStatus::Overflow, "M6203", "sign: OVERFLOW error"},
        {Builtin::Acos, FunctionStatus::Domain, "M6201", "acos: DOMAIN error"},
    };
    for (const Case& c : cases) {
        const Fault fault = Fault::math_function(c.function, c.status);
        EXPECT_EQ(fault.code(), c.code);
        EXPECT_EQ(fault.text(), c.text);
        EXPECT_EQ(fault.family(), Fault::Family::MathFunction);
        EXPECT_EQ(fault.function(), c.function);
        EXPECT_EQ(fault.status(), c.status);
    }
    // Two faults built separately from the same function and status compare equal, so equality
    // goes by value.
    EXPECT_EQ(Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain),
              Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain));
    // Both of these carry the code M6201, so equality has to take the function into account and
    // not just the code.
    EXPECT_NE(Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain),
              Fault::math_function(Builtin::Asin, FunctionStatus::Domain));
}

// The library's own refusal of an altitude: a code that no report of the
// dialogue has (M61kk, M620n, R60nn) nor a reading error (F61nn), a text of
// its own, and a fault unlike every other, as a value and by its code.
TEST(Fault, TheAltitudeRefusalIsAFaultOfItsOwn) {
    const Fault refused = Fault::refusal(Refusal::Altitude);
    EXPECT_EQ(refused.family(), Fault::Family::Refusal);
    EXPECT_EQ(refused.refused(), Refusal::Altitude);
    EXPECT_EQ(refused.code(), "E0001");
    EXPECT_EQ(refused.text(), "altitude outside -1000 ... 1000000 km");
    // The byte just past the end must be zero, so that data() can be handed on as a C string.
    EXPECT_EQ(refused.code().data()[refused.code().size()], '\0');
    EXPECT_EQ(refused.text().data()[refused.text().size()], '\0');
    EXPECT_EQ(refused, Fault::refusal(Refusal::Altitude));
    // Inequality is checked twice, on the whole value and on the code, because a caller may tell
    // faults apart by either one.
    for (int k = 1; k <= 12; ++k) {
        const Fault other = Fault::floating_point(static_cast<FpFault>(k));
        EXPECT_NE(refused, other);
        EXPECT_NE(refused.code(), other.code());
    }
    // Covers the 42 pairs of function values 0 to 6 with status values 1 to 6, including pairs the
    // table of the previous test leaves out.
    for (int n = 1; n <= 6; ++n) {
        for (int f = 0; f < 7; ++f) {
            const Fault other = Fault::math_function(static_cast<Builtin>(f), static_cast<FunctionStatus>(n));
            EXPECT_NE(refused, other);
            EXPECT_NE(refused.code(), other.code());
        }
    }
}

}  // namespace
