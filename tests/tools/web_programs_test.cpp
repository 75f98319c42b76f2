// The runs of tests/web/node/programs.txt by the native programs: the bytes
// they write and their statuses are the ones the file holds, which the
// WebAssembly module's table() and dialogue() must give too
// (tests/web/node/programs.test.mjs), so that a change of either program
// shows in both builds' tests.
#include "support/child.hpp"
#include "tests/tools/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace magstation {
namespace {

using testing::visible;

const std::string FIXTURE = MAGSTATION_WEB_TESTS_DIR "/programs.txt";

// One output stream of a run. The default value expects no output at all, so a case that leaves
// out its stdout or stderr line requires that stream to be empty.
struct Expected {
    std::string bytes;
    std::string sha256;  // instead of the bytes, when not empty
    std::size_t length = 0;
};

struct ProgramRun {
    std::string name, program;
    std::vector<std::string> args;
    std::string stdin_bytes;
    // No exit status is -1, so a case without a status line fails rather than passing by default.
    int status = -1;
    Expected out, err;
};

std::string unescape(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash that ends the text makes at() throw std::out_of_range.
        const char e = text.at(++i);
        if (e == 'r')
            bytes += '\r';
        else if (e == 'n')
            bytes += '\n';
        else if (e == 't')
            bytes += '\t';
        else if (e == '\\')
            bytes += '\\';
        else if (e == 'x') {
            // For \x1b, i stands on the x: the two characters after it, "1b", give the byte 27,
            // and i then moves onto the last digit for the loop to step past.
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            ADD_FAILURE() << "programs.txt: escape \\" << e;
        }
    }
    return bytes;
}

// The key's suffix selects the form: stdout-sha256 with "ab12 4096" gives the hash "ab12" and the
// length 4096, while a plain stdout value is unescaped into the bytes themselves.
Expected expected(const std::string& key, const std::string& value) {
    Expected e;
    if (key.ends_with("-sha256")) {
        const std::size_t blank = value.find(' ');
        e.sha256 = value.substr(0, blank);
        e.length = std::stoul(value.substr(blank + 1));
    } else {
        e.bytes = unescape(value);
    }
    return e;
}

// Each line after a case line adds to that latest case. Repeated arg lines append in order; a
// repeat of another key replaces the earlier value. Arguments are taken as written, without
// unescape().
std::vector<ProgramRun> read_runs() {
    std::vector<ProgramRun> runs;
    std::ifstream in(FIXTURE);
    // An ASSERT cannot be used in a function that returns a value; an unreadable file yields no
    // runs, and the caller's check on their number ends the test.
    EXPECT_TRUE(in) << FIXTURE;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        // Only the first blank separates, so "arg a b" is the single argument "a b", and "arg"
        // alone is an empty argument.
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "case") {
            runs.emplace_back().name = value;
            continue;
        }
        if (runs.empty()) {
            ADD_FAILURE() << "programs.txt: " << line << " before any case";
            continue;
        }
        ProgramRun& run = runs.back();
        if (key == "program")
            run.program = value;
        else if (key == "arg")
            run.args.push_back(value);
        else if (key == "stdin")
            run.stdin_bytes = unescape(value);
        else if (key == "status")
            run.status = std::stoi(value);
        else if (key.starts_with("stdout"))
            run.out = expected(key, value);
        else if (key.starts_with("stderr"))
            run.err = expected(key, value);
        else
            ADD_FAILURE() << "programs.txt: " << line;
    }
    return runs;
}

void expect_bytes(const Expected& e, const std::string& got, const std::string& what) {
    if (e.sha256.empty()) {
        EXPECT_EQ(got, e.bytes) << what << ": " << visible(got);
        return;
    }
    magstation::testing::Sha256 sha;
    sha.add(got);
    EXPECT_EQ(got.size(), e.length) << what;
    EXPECT_EQ(sha.hex(), e.sha256) << what;
}

TEST(WebPrograms, NativeRunsWriteTheBytesTheModuleIsHeldTo) {
    const std::vector<ProgramRun> runs = read_runs();
    // Without this, an empty or truncated fixture would pass with little or nothing compared.
    ASSERT_GT(runs.size(), 20u);
    for (const ProgramRun& run : runs) {
        SCOPED_TRACE(run.name);
        // The path below takes any name other than table as the dialogue, so an unknown program
        // has to stop the test here.
        ASSERT_TRUE(run.program == "table" || run.program == "dialogue") << run.program;
        const std::string path = MAGSTATION_BINARY_DIR + std::string(run.program == "table" ? "/tools/magstation-table"
                                                                                            : "/dialogue/magstation");
        const auto r = testing::run_program(path, run.args, run.stdin_bytes, testing::InputKind::File);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, run.status);
        expect_bytes(run.out, r.out, "stdout");
        expect_bytes(run.err, r.err, "stderr");
    }
}

}  // namespace
}  // namespace magstation
