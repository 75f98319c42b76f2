// The number text layer leaves the floating-point environment as it found
// it: no exception flag raised, no control word loaded, on the x87 unit or in
// SSE, whatever it reads or writes (signalling NaNs, denormals, the ends of
// the range, halfway cases that need the exact comparison).
#include "numeric/x87.hpp"
#include "support/child.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace magstation {
namespace {

constexpr std::uint32_t MXCSR_FLAGS = 0x3F;
constexpr std::uint32_t MXCSR_MASKS = 0x1F80;

TEST(NumberTextEnvironment, NoFlagRaisedAndNoControlWordChangedWithEveryExceptionTrapped) {
    // In a child with every exception of both units unmasked: any flag the
    // layer raised would end it with SIGFPE.
    const auto result = testing::run_in_child([] {
        x87::clear_exceptions();
        x87::load_control_word(static_cast<std::uint16_t>(x87::TRAPPING_CONTROL_WORD & ~x87::EXCEPTIONS));
        x87::load_mxcsr(x87::mxcsr() & ~(MXCSR_FLAGS | MXCSR_MASKS));
        const std::uint16_t control = x87::control_word();
        const std::uint32_t sse_control = x87::mxcsr();

        // clang-format off
        const char* texts[] = {"40.1234", "-105.9876", "1E99999999", "-1E400", "1E-99999999", "2.4703282292062328E-324",
                               "7.00649232162408535E-46", "3.40282346638528916E38", "3.40282346638528917E38",
                               "1.000000059604644886413", "9007199254740993", "..", "1.5E+", ""};
        // clang-format on
        for (const char* text : texts) {
            Real value;
            read_real(text, value);
        }
        const std::uint32_t reals[] = {0x7F80'0001u, 0xFFBF'FFFFu, 0x7FC0'0000u, 0x7F80'0000u, 0xFF80'0000u,
                                       0x0000'0001u, 0x807F'FFFFu, 0x7F7F'FFFFu, 0xFF7F'FFFFu, 0x15AE'43FDu,
                                       0x5000'0000u, 0x8000'0000u, 0x4240'E560u, 0x3E3C'D6C3u};
        char out[FIXED_TEXT_MAX];
        for (const std::uint32_t bits : reals) {
            const Real value(std::bit_cast<float>(bits));
            format_thousandths(value, out);
            format_nine_digits(value, out);
            format_shortest(value, out);
            fixed_point_text(value, 3, out);
            fixed_point_text(value, 60, out);
        }
        int status = 0;
        if (x87::control_word() != control || x87::mxcsr() != sse_control) status = 3;
        if ((x87::status_word() & x87::EXCEPTIONS) != 0) status = 4;
        std::_Exit(status);
    });
    EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace magstation
