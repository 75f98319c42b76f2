// The message catalogue of the run-time error reports: (number, text) pairs
// ended by the number 65535. A number that is not in it has no text.
#pragma once

#include "magstation/fault.hpp"

#include <cstdint>
#include <string_view>

namespace magstation {

enum class Message : std::uint16_t {
    LineEnd = 252,
    Banner = 255,              // "run-time error "
    FloatingPointFrame = 253,  // after the code of a floating-point fault
    FaultTexts = 100,          // 100 + k: the text of fault index k
    FunctionFrame = 254,       // after the code of a math-function error
    StatusTexts = 200,         // 200 + n: the text of status n
    StackOverflow = 0,         // R6000
    NoFloatingPoint = 2,       // R6002
    IntegerDivide = 3,         // R6003
    NoEnvironmentSpace = 9,    // R6009
    EndOfCatalogue = 65535,
};

namespace messages {

struct Entry {
    std::uint16_t number;
    std::string_view text;
};

inline constexpr Entry CATALOGUE[] = {
    {252, "\r\n"},
    {255, "run-time error "},
    {253, ": MATH\r\n- floating-point error: "},
    {101, "invalid\r\n"},
    {102, "denormal\r\n"},
    {103, "divide by 0\r\n"},
    {104, "overflow\r\n"},
    {105, "underflow\r\n"},
    {106, "inexact\r\n"},
    {107, "unemulated\r\n"},
    {108, "square root\r\n"},
    {109, "\r\n"},
    {110, "stack overflow\r\n"},
    {111, "stack underflow\r\n"},
    {112, "explicitly generated\r\n"},
    {254, ": MATH\r\n- "},
    {201, ": DOMAIN error\r\n"},
    {202, ": SING error\r\n"},
    {203, ": OVERFLOW error\r\n"},
    {204, ""},
    {205, ": TLOSS error\r\n"},
    {206, ""},
    {0, "R6000\r\n- stack overflow\r\n"},
    {2, "R6002\r\n- floating point not loaded\r\n"},
    {3, "R6003\r\n- integer divide by 0\r\n"},
    {9, "R6009\r\n- not enough space for environment\r\n"},
    {static_cast<std::uint16_t>(Message::EndOfCatalogue), {}},
};

}  // namespace messages

// The text of message `number`; empty for a number not in the catalogue.
constexpr std::string_view message_text(std::uint16_t number) {
    for (const messages::Entry* m = messages::CATALOGUE;
         m->number != static_cast<std::uint16_t>(Message::EndOfCatalogue); ++m) {
        if (m->number == number) return m->text;
    }
    return {};
}

constexpr std::string_view message_text(Message message) { return message_text(static_cast<std::uint16_t>(message)); }

// The text of a floating-point fault (message 100 + k) and of a function status (200 + n).
constexpr std::string_view message_text(FpFault fault) {
    return message_text(
        static_cast<std::uint16_t>(static_cast<unsigned>(Message::FaultTexts) + static_cast<unsigned>(fault)));
}
constexpr std::string_view message_text(FunctionStatus status) {
    return message_text(
        static_cast<std::uint16_t>(static_cast<unsigned>(Message::StatusTexts) + static_cast<unsigned>(status)));
}

}  // namespace magstation
