// The tools' command lines: see command_line.hpp.
#include "tools/common/command_line.hpp"

#include "tools/common/descriptors.hpp"

#include "magstation/station.hpp"

#include <cerrno>
#include <charconv>
#include <string>
#include <unistd.h>

namespace magstation::tools {

namespace {

constexpr int SUCCESS = 0, TROUBLE = 2;

}  // namespace

int default_jobs() { return static_cast<int>(magstation::default_threads()); }

bool read_count(std::string_view text, int low, int high, int& value) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
    value = n;
    return true;
}

const char* option_value(std::string_view name, int argc, const char* const* argv, int& i, bool& missing) {
    const std::string_view arg = argv[i];
    if (arg == name) {
        if (i + 1 >= argc) {
            missing = true;
            return nullptr;
        }
        return argv[++i];
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
        return argv[i] + name.size() + 1;
    return nullptr;
}

int show(std::string_view tool, std::string_view text) {
    if (write_all(STDOUT_FILENO, text)) return SUCCESS;
    report_trouble(tool, STDERR_FILENO, "write error on standard output", errno);
    return TROUBLE;
}

int usage_error(std::string_view tool, std::string_view message) {
    std::string text(message);
    text += "\nTry '";
    text += tool;
    text += " --help' for more information.";
    report(tool, STDERR_FILENO, text);
    return TROUBLE;
}

}  // namespace magstation::tools
