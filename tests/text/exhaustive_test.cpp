// Every one of the 2^32 Reals through the station tool's number forms: the
// shortest text and the nine digits read back, the shortest text is
// std::to_chars' wherever that one reads back, and the nine digits and
// thousandths are printf's. Minutes of work on all cores, so it runs only
// with MAGSTATION_EXHAUSTIVE=1 in the environment.
#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace magstation {
namespace {

bool exhaustive_requested() {
    const char* setting = std::getenv("MAGSTATION_EXHAUSTIVE");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

// Runs check(bits) for every 32-bit pattern on all cores, in blocks handed
// out as threads finish (the cost per value differs across the range), and
// collects the first failures; returns the wall time in seconds.
double for_every_real(const std::function<bool(std::uint32_t, std::string&)>& check, std::vector<std::string>& failures,
                      std::uint64_t& failure_count) {
    constexpr std::uint64_t BLOCK = 1u << 20;
    constexpr std::uint64_t BLOCKS = (std::uint64_t{1} << 32) / BLOCK;
    std::atomic<std::uint64_t> next_block{0};
    std::atomic<std::uint64_t> count{0};
    std::mutex mutex;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    const unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            std::string message;
            for (std::uint64_t block = next_block++; block < BLOCKS; block = next_block++) {
                for (std::uint64_t i = block * BLOCK; i < (block + 1) * BLOCK; ++i) {
                    message.clear();
                    if (check(static_cast<std::uint32_t>(i), message)) continue;
                    if (++count <= 20) {
                        const std::lock_guard<std::mutex> lock(mutex);
                        failures.push_back(message);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    failure_count = count;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* name, double seconds, const std::vector<std::string>& failures, std::uint64_t count) {
    std::printf("%s: all 2^32 Reals in %.1f s on %u threads\n", name, seconds, std::thread::hardware_concurrency());
    testing::Test::RecordProperty("wall_seconds", std::to_string(seconds));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_EQ(count, 0u);
}

bool is_finite(std::uint32_t bits) { return (bits & 0x7F80'0000u) != 0x7F80'0000u; }

// The bits read_real gives for a text: the Real's, or those of -0.0 when it
// refuses the text (read_real never gives -0.0 itself).
std::uint32_t read_bits(const char* text) {
    Real value(-0.0f);
    if (read_real(text, value) != ReadError::None) return 0x8000'0000u;
    return std::bit_cast<std::uint32_t>(value.stored());
}

// What a text should read back as: the Real itself, but +0.0 for -0.0, since
// no text reads as -0.0 through read_real.
std::uint32_t read_target(std::uint32_t bits) { return bits == 0x8000'0000u ? 0u : bits; }

TEST(AllReals, ShortestAndNineDigitsReadBack) {
    if (!exhaustive_requested()) GTEST_SKIP() << "set MAGSTATION_EXHAUSTIVE=1 to check all 2^32 Reals";
    std::vector<std::string> failures;
    std::uint64_t count = 0;
    const double seconds = for_every_real(
        [](std::uint32_t bits, std::string& message) {
            if (!is_finite(bits)) return true;
            const Real value(std::bit_cast<float>(bits));
            char shortest[NUMBER_TEXT_MAX + 1];
            *format_shortest(value, shortest) = '\0';
            char chars[64];
            *std::to_chars(chars, chars + sizeof chars - 1, value.stored()).ptr = '\0';
            char nine[NUMBER_TEXT_MAX + 1];
            *format_nine_digits(value, nine) = '\0';
            const std::uint32_t target = read_target(bits);
            const bool shortest_reads = read_bits(shortest) == target;
            const bool shortest_strtof = std::bit_cast<std::uint32_t>(std::strtof(shortest, nullptr)) == bits;
            const bool as_to_chars = read_bits(chars) != target || std::strcmp(shortest, chars) == 0;
            const bool nine_reads = read_bits(nine) == target;
            if (shortest_reads && shortest_strtof && as_to_chars && nine_reads) return true;
            char text[512];
            std::snprintf(text, sizeof text, "%08x: shortest %s (to_chars %s), nine digits %s", bits, shortest, chars,
                          nine);
            message = text;
            return false;
        },
        failures, count);
    report("shortest and nine digits", seconds, failures, count);
}

TEST(AllReals, NineDigitsAndThousandthsAsPrintf) {
    if (!exhaustive_requested()) GTEST_SKIP() << "set MAGSTATION_EXHAUSTIVE=1 to check all 2^32 Reals";
    std::vector<std::string> failures;
    std::uint64_t count = 0;
    const double seconds = for_every_real(
        [](std::uint32_t bits, std::string& message) {
            const Real value(std::bit_cast<float>(bits));
            // printf is given the value as a double; a NaN's sign survives
            // that, which is all printf shows of it.
            const double d = static_cast<double>(std::bit_cast<float>(bits & 0x7FFF'FFFFu));
            const double widened = (bits >> 31) != 0 ? -d : d;
            char nine[NUMBER_TEXT_MAX + 1], nine_printf[64];
            *format_nine_digits(value, nine) = '\0';
            std::snprintf(nine_printf, sizeof nine_printf, "%.9g", widened);
            if ((bits & 0x7FFF'FFFFu) == 0x7F7F'FFFFu) {  // the one documented exception
                std::strcpy(nine_printf, (bits >> 31) != 0 ? "-3.40282346e+38" : "3.40282346e+38");
            }
            char thousandths[NUMBER_TEXT_MAX + 1], thousandths_printf[64];
            *format_thousandths(value, thousandths) = '\0';
            std::snprintf(thousandths_printf, sizeof thousandths_printf, "%.3f", widened);
            if (std::strcmp(nine, nine_printf) == 0 && std::strcmp(thousandths, thousandths_printf) == 0) return true;
            char text[512];
            std::snprintf(text, sizeof text, "%08x: nine digits %s (printf %s), thousandths %s (printf %s)", bits, nine,
                          nine_printf, thousandths, thousandths_printf);
            message = text;
            return false;
        },
        failures, count);
    report("nine digits and thousandths", seconds, failures, count);
}

}  // namespace
}  // namespace magstation
