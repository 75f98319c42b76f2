// The codes and texts a Fault carries: those of the report it stands for.
#include "magstation/fault.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using magstation::Builtin;
using magstation::Fault;
using magstation::FpFault;
using magstation::FunctionStatus;

TEST(Fault, CodesAndTextsOfEveryFloatingPointFault) {
    const char* const texts[] = {"invalid",   "denormal",       "divide by 0",     "overflow",
                                 "underflow", "inexact",        "unemulated",      "square root",
                                 "",          "stack overflow", "stack underflow", "explicitly generated"};
    for (int k = 1; k <= 12; ++k) {
        const Fault fault = Fault::floating_point(static_cast<FpFault>(k));
        char code[8];
        std::snprintf(code, sizeof code, "M61%02d", k);
        EXPECT_EQ(fault.code(), code);
        EXPECT_EQ(fault.text(), std::string("floating-point error: ") + texts[k - 1]);
        EXPECT_EQ(fault.family(), Fault::Family::FloatingPoint);
        EXPECT_EQ(fault.fp_fault(), static_cast<FpFault>(k));
    }
}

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
    EXPECT_EQ(Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain),
              Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain));
    EXPECT_NE(Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain),
              Fault::math_function(Builtin::Asin, FunctionStatus::Domain));
}

}  // namespace
