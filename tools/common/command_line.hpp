// The tools' command lines: the reading of the words, option values, counts
// and the default number of threads.
#pragma once

#include "tools/common/tool.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace magstation::tools {

// The threads that jobs = 0 stands for: the library's default, one per
// processor this process may run on.
int default_jobs();

// A whole decimal number from `low` to `high` into `value`; false otherwise.
bool read_count(std::string_view text, int low, int high, int& value);

// The most computing threads --jobs takes.
inline constexpr int MAX_JOBS = 64;

// The value of --jobs, 1 to MAX_JOBS, into `jobs`: an empty string, or the
// usage error.
std::string read_jobs(std::string_view text, int& jobs);

// 'TEXT', as usage errors show what they refuse.
std::string quoted(std::string_view text);

// The words of a command line after the program's name, one at a time.
class Words {
public:
    Words(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // Moves to the next word; false after the last.
    bool next();
    std::string_view word() const { return argv_[i_]; }
    bool is(std::string_view flag) const { return word() == flag; }
    // "--name VALUE" or "--name=VALUE": the value, or nullptr when the word
    // is not the option. A separate value is taken with the word; when it is
    // not there, nullptr too, and unknown() tells so.
    const char* value(std::string_view name);
    // The usage error of a word that no option took: "option 'WORD' needs a
    // value" or "unknown argument 'WORD'".
    std::string unknown() const;

private:
    int argc_;
    const char* const* argv_;
    int i_ = 0;
    bool missing_ = false;
};

// Reads the command line (argv[0] is the program) into `arguments`. --help
// (or -h) and --version end the reading with their command; every other
// word goes to `option(words)`, which takes it (and its value) and returns
// an empty string, or returns the message of a usage error, which ends the
// reading. True when the command line asks for a run.
template <class Options, class Option>
bool read_words(int argc, const char* const* argv, Arguments<Options>& arguments, Option option) {
    for (Words words(argc, argv); words.next();) {
        if (words.is("--help") || words.is("-h")) {
            arguments.command = Command::Help;
            return false;
        }
        if (words.is("--version")) {
            arguments.command = Command::Version;
            return false;
        }
        std::string error = option(words);
        if (!error.empty()) {
            arguments.command = Command::UsageError;
            arguments.error = std::move(error);
            return false;
        }
    }
    return true;
}

// Arguments that refuse the command line with `message`.
template <class A>
A refused(std::string message) {
    A arguments;
    arguments.command = Command::UsageError;
    arguments.error = std::move(message);
    return arguments;
}

}  // namespace magstation::tools
