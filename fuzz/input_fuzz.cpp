// libFuzzer target: arbitrary bytes as standard input to the input
// statements, read_list of two Reals then read_formatted of the answer,
// over and over until an input error ends the run. Every byte string must end
// in one of the input errors, with finite values, the channel in bounds, and
// under the program's trapping floating-point environment without a fault.
//
// The first byte chooses the kind of standard input:
//   bit 0: a seekable file (memfd) or a pipe;
//   bit 1: with a pipe, read as from a terminal (one request per block read,
//          the buffer discarded at each line's end, F6407);
//   bits 2-3: the layout of the text field: no width into one character,
//          width 3 into one, no width into four, width 2 into five after a
//          record break.
// The rest is the input. It is also converted directly as a value text.
#include "console/channel.hpp"
#include "console/console.hpp"
#include "console/reports.hpp"
#include "console/traps.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace magstation;

constexpr std::size_t LARGEST_INPUT = 60000;  // fits a pipe's buffer, so the writer never waits

Real latitude, longitude;
char answer[5];

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "input_fuzz: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

bool finite(Real r) { return (std::bit_cast<std::uint32_t>(r.stored()) & 0x7F80'0000u) != 0x7F80'0000u; }

bool is_input_error(int number) {
    switch (number) {
        case 6100:
        case 6101:
        case 6102:
        case 6103:
        case 6104:
        case 6302:
        case 6303:
        case 6407:
        case 6501:
        case 6502:
        case 6503:
        case 6504: return true;
        default: return false;
    }
}

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) finding("cannot set up standard input");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Makes fd 0 a memfd or a pipe holding the bytes, already at their end for a
// writer.
void set_standard_input(const std::uint8_t* data, std::size_t size, bool seekable) {
    int fd = -1;
    if (seekable) {
        fd = memfd_create("input", 0);
        if (fd < 0) finding("memfd_create failed");
        write_all(fd, data, size);
        if (lseek(fd, 0, SEEK_SET) != 0) finding("lseek failed");
    } else {
        int ends[2];
        if (pipe(ends) != 0) finding("pipe failed");
        write_all(ends[1], data, size);
        close(ends[1]);
        fd = ends[0];
    }
    if (dup2(fd, STDIN_FILENO) < 0) finding("dup2 failed");
    close(fd);
}

void check_channel() {
    const ConsoleChannel& channel = *console_detail::console().input;
    if (channel.last < -1 || channel.last >= RECORD_BUFFER_SIZE) finding("last out of the buffer");
    if (channel.pos < 0 || channel.pos > channel.last + 1) finding("pos out of the buffer");
    if (channel.held < 0 || channel.held > RECORD_BUFFER_SIZE) finding("held bytes out of bounds");
}

constexpr EditItem TEXT{EditKind::TextField};
constexpr EditItem WIDE_TEXT{EditKind::TextField, 1, 3, 0};
constexpr EditItem NARROW_TEXT{EditKind::TextField, 1, 2, 0};
constexpr EditItem BREAK{EditKind::RecordBreak};
constexpr EditItem one_character[] = {TEXT};
constexpr EditItem skipping[] = {WIDE_TEXT};
constexpr EditItem after_break[] = {BREAK, NARROW_TEXT};

struct TextLayout {
    FormatSpec layout;
    std::size_t length;
};
constexpr TextLayout text_layouts[] = {
    {FormatSpec{one_character}, 1},
    {FormatSpec{skipping}, 1},
    {FormatSpec{one_character}, 4},
    {FormatSpec{after_break}, 5},
};

void check_value_text(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size < 120 ? size : 120);
    const Real before(-1.5f);
    Real value = before;
    const int error = static_cast<int>(read_real(text, value));
    if (error == 0) {
        if (!finite(value)) finding("a value text converted to a number that is not finite");
    } else if (error != 6102 && error != 6103 && error != 6104) {
        finding("a value text rejected with an unexpected error");
    } else if (std::bit_cast<std::uint32_t>(value.stored()) != std::bit_cast<std::uint32_t>(before.stored())) {
        finding("a rejected value text changed the variable");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool environment_set = false;
    if (!environment_set) {
        // Here rather than at initialization, so that the program's own
        // floating-point fault handler, not the fuzzer's, sees a fault.
        establish_fp_environment();
        environment_set = true;
    }
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    if (size > LARGEST_INPUT) size = LARGEST_INPUT;

    const bool seekable = (mode & 1) != 0;
    const bool terminal = !seekable && (mode & 2) != 0;
    const TextLayout& text = text_layouts[(mode >> 2) & 3];

    check_value_text(data, size);

    set_standard_input(data, size, seekable);
    open_console();
    console_detail::console().input_is_terminal = terminal;
    latitude = Real();
    longitude = Real();

    const auto error = catch_io_errors([&] {
        for (;;) {
            Real* const station[] = {&latitude, &longitude};
            read_list(station);
            check_channel();
            if (!finite(latitude) || !finite(longitude)) finding("a Real read that is not finite");
            read_formatted(text.layout, std::span<char>(answer, text.length));
            check_channel();
        }
    });
    // A trapped fault would have ended the run with its report.
    if (!error) finding("the statements ended without an error");
    if (!is_input_error(error->number)) finding("an input error number outside the table");
    if (error->number == 6407 && !terminal) finding("F6407 without a terminal");
    check_channel();
    if (!finite(latitude) || !finite(longitude)) finding("a Real read that is not finite");
    return 0;
}
