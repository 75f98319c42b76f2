// The dialogue's --help and --version.
#include "dialogue/usage.hpp"

#include "magstation/version.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace magstation {
namespace {

// The raw string starts right after its opening parenthesis, so no blank line comes first, and its
// lines end in a plain line feed.
constexpr std::string_view USAGE = R"(Usage: magstation [--help | --version]
Asks for stations on the console and prints, for each, its geomagnetic
(dipole) latitude and longitude, its modified dip, the electron
gyrofrequency fH and the dip, from a built-in degree-11 model of the main
field at 300 km. It takes no other arguments and reads no files.

At the prompt, type the geographic latitude (degrees north, -90 to 90) and
longitude (degrees east, 0 to 360) of the station, separated by a comma or
blanks, for example 40,250. Then answer Y or y to go on with another
station; any other answer ends the program.

Input and output may be files or pipes: one answer per line. Output lines
end in CR LF.

Exit status: 0 after a normal end; 1 after an input or output error (F6xxx)
or a math-function error (M620x), such as latitude 180; 128 plus the fault's
index after a floating-point fault (M61xx); 255 after a fatal error (R60xx).
The report goes to standard error.

  --help     show this text
  --version  show the version

See also magstation-table(1), which gives the same results for lists of
stations.
)";

// Writes all of `text` to standard output; false when it could not.
bool put(std::string_view text) {
    // One request may take only part of the text, so the loop drops what was taken and offers the
    // rest. An empty text succeeds without a request.
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // An interrupted request is repeated with the same rest. A request that takes nothing
            // sets no errno, so EIO stands in to give the caller an error to describe.
            if (n == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

int answer(std::string_view text) {
    if (put(text)) return 0;
    // The message is built before the next write, which could change errno.
    const std::string message =
        std::string("magstation: write error on standard output: ") + std::strerror(errno) + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    return 2;
}

}  // namespace

// Only exact matches count. The separate first pass lets --help win in any position: "--version
// --help" prints the usage text. An empty result lets main go on to the dialogue.
std::optional<int> answer_usage_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") return answer(USAGE);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version")
            return answer(std::string("magstation ") + MAGSTATION_VERSION_STRING + "\n");
    }
    return std::nullopt;
}

}  // namespace magstation
