// The tools' command lines: see command_line.hpp.
#include "tools/common/command_line.hpp"

#include "magstation/station.hpp"

#include <charconv>

namespace magstation::tools {

int default_jobs() { return static_cast<int>(magstation::default_threads()); }

// Leaves `value` untouched on failure, so a caller's default survives a refused text.
bool read_count(std::string_view text, int low, int high, int& value) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it cannot use, so "12x" yields 12 and is refused
    // because `end` falls short of the text's end; a leading space or '+' is refused too.
    if (error != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
    value = n;
    return true;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string read_jobs(std::string_view text, int& jobs) {
    if (read_count(text, 1, MAX_JOBS, jobs)) return {};
    return "--jobs needs a number from 1 to " + std::to_string(MAX_JOBS) + ", not " + quoted(text);
}

bool Words::next() {
    // Cleared for each word, so that unknown() speaks of the current one.
    missing_ = false;
    return ++i_ < argc_;
}

const char* Words::value(std::string_view name) {
    const std::string_view arg = word();
    if (arg == name) {
        if (i_ + 1 >= argc_) {
            // i_ stays on the option itself, which lets unknown() name it.
            missing_ = true;
            return nullptr;
        }
        return argv_[++i_];
    }
    // "--jobs=" gives an empty text, not nullptr.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
        return argv_[i_] + name.size() + 1;
    return nullptr;
}

std::string Words::unknown() const {
    return missing_ ? "option " + quoted(word()) + " needs a value" : "unknown argument " + quoted(word());
}

}  // namespace magstation::tools
