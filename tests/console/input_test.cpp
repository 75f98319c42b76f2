// The input statements on real standard inputs: free-form lines, repeat
// factors, text fields, blocks of redirected input and their end, terminal
// lines, and every input error with its report. Each case runs in a child
// process with its own console.
#include "console/channel.hpp"
#include "console/console.hpp"
#include "console/exit.hpp"
#include "console/reports.hpp"
#include "numeric/arithmetic.hpp"
#include "support/child.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace magstation {
namespace {

using testing::InputKind;
using testing::run_in_child;
using testing::run_in_terminal;
using testing::visible;

constexpr EditItem TEXT{EditKind::TextField};
constexpr EditItem reply_items[] = {TEXT};
constexpr FormatSpec reply{reply_items};

// The child's variables. The two Reals start as 11 and 22, standing for the
// previous station's values, so that an unchanged variable is seen.
Real latitude, longitude;
char answer[1];

void print(const char* text) {
    ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

std::string shown(Real r) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9Lg", static_cast<long double>(r));
    return text;
}

void print_reals(const char* prefix) { print((prefix + shown(latitude) + " " + shown(longitude) + "\n").c_str()); }

// An error ends the child through the normal exit path; the values then held
// show which variables the failing statement had already assigned.
void print_at_exit() { print_reals("! "); }

// Runs a script of statements: 'L' reads the two Reals and prints them, 'F'
// reads the one-character answer and prints it in brackets.
void run_statements(const std::string& script) {
    open_console();
    at_normal_exit(print_at_exit);
    latitude = Real(11.0f);
    longitude = Real(22.0f);
    answer[0] = '?';
    for (char statement : script) {
        if (statement == 'L') {
            Real* const station[] = {&latitude, &longitude};
            read_list(station);
            print_reals("");
        } else {
            read_formatted(reply, answer);
            const char line[] = {'[', answer[0], ']', '\n', '\0'};
            print(line);
        }
    }
}

struct Outcome {
    std::string out;
    int status;
    std::string err;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{out \"" << visible(o.out) << "\", status " << o.status << ", err \"" << visible(o.err) << "\"}";
}

Outcome run_script(const std::string& input, const std::string& script, InputKind kind) {
    const testing::ChildResult r = run_in_child([&] { run_statements(script); }, input, kind);
    return {r.out, r.exited ? r.status : -1000 - r.status, r.err};
}

// The report of an input error, byte for byte.
std::string report(int number) {
    return "\r\nrun-time error F" + std::to_string(number) + ": READ(CON)\r\n- " + io_message(number) + "\r\n";
}

Outcome ends_well(const std::string& out) { return {out, 0, ""}; }

// Stdout up to the error (the values at exit included), status 1 and the report.
Outcome fails(int number, const std::string& out) { return {out, 1, report(number)}; }

struct ScriptCase {
    std::string input;
    std::string script;
    Outcome expected;
};

// Every case is run with standard input a regular file and a pipe, which must
// read alike.
void check(const ScriptCase& c) {
    for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
        EXPECT_EQ(run_script(c.input, c.script, kind), c.expected)
            << (kind == InputKind::File ? "file" : "pipe") << " input \"" << visible(c.input) << "\"";
    }
}

TEST(FreeForm, SeparatorsNullValuesAndLines) {
    const ScriptCase cases[] = {
        {"45 90\n", "L", ends_well("45 90\n")},
        {"45,90\n", "L", ends_well("45 90\n")},
        {"45 , 90\n", "L", ends_well("45 90\n")},  // blank, comma, blank: one separator
        {"45\t90\n", "L", ends_well("45 90\n")},
        {"45\n90\n", "L", ends_well("45 90\n")},
        {"\n   \n\t\n45 90\n", "L", ends_well("45 90\n")},
        {"45 90\r\n1.5 -2\r\n", "LL", ends_well("45 90\n1.5 -2\n")},
        {",90\n", "L", ends_well("11 90\n")},
        {"45,,\n", "L", ends_well("45 22\n")},
        {"45/\n", "L", ends_well("45 22\n")},
        {"/\n", "L", ends_well("11 22\n")},
        {",,\n", "L", ends_well("11 22\n")},
        {" , ,\n", "L", ends_well("11 22\n")},
        {"45 90 30\n1 2\n", "LL", ends_well("45 90\n1 2\n")},  // the rest of a line is discarded
        {"45 90/ 7\n1 2\n", "LL", ends_well("45 90\n1 2\n")},
        {"-0 1E-50\n", "L", ends_well("0 0\n")},
        {"-1E-50 .5\n", "L", ends_well("-0 0.5\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(FreeForm, QuotedAndParenthesizedValues) {
    const ScriptCase cases[] = {
        // Empty ones are null; the line end after one counts as a blank, so
        // the next variable comes from the following line.
        {"''\n/\n", "L", ends_well("11 22\n")},
        {"()\n/\n", "L", ends_well("11 22\n")},
        {"()\n7\n", "L", ends_well("11 7\n")},
        {"''\n7\n", "L", ends_well("11 7\n")},
        {"''\n,7\n", "L", ends_well("11 7\n")},
        {"'' 5\n", "L", ends_well("11 5\n")},
        {"''/5\n", "L", ends_well("11 22\n")},
        {"( )7\n", "L", ends_well("11 7\n")},
        {"(\n\n)7\n", "L", ends_well("11 7\n")},
        // Non-empty ones are an error once they end, lines later if need be.
        {"'abc'\n", "L", fails(6504, "! 11 22\n")},
        {"(1,2)\n", "L", fails(6504, "! 11 22\n")},
        {"5 'a''b'\n", "L", fails(6504, "! 5 22\n")},
        {"(1\n2\n3)\n", "L", fails(6504, "! 11 22\n")},
        {"'a\nXb\nX'\n", "L", fails(6504, "! 11 22\n")},
        {"2*'a'\n", "L", fails(6504, "! 11 22\n")},
        // An unclosed quote runs to the end of the input.
        {"'45 90\n", "L", fails(6501, "! 11 22\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(FreeForm, RepeatFactors) {
    const std::string zeros259(259, '0');
    const ScriptCase cases[] = {
        {"2*45\n", "L", ends_well("45 45\n")},
        {"2*45 7\n1 2\n", "LL", ends_well("45 45\n1 2\n")},
        {"1*45 90\n", "L", ends_well("45 90\n")},
        {"1* 45 90\n", "L", ends_well("45 90\n")},      // 1* leaves no repeat pending
        {"1*3*4\n", "L", ends_well("4 4\n")},           // read as 3*4
        {"-1*5\n", "L", ends_well("5 5\n")},            // 65535 repeats, dropped at the end
        {"65537*5 6\n", "L", ends_well("5 6\n")},       // low 16 bits: 1
        {"3*5\n1 2\n", "LL", ends_well("5 5\n1 2\n")},  // a pending repeat is dropped
        {"2*5/\n", "L", ends_well("5 5\n")},
        {"2*,7\n", "L", ends_well("11 22\n")},
        {"1*,7\n", "L", ends_well("11 7\n")},
        {"16#2*5\n", "L", ends_well("5 5\n")},
        {"#2*5\n", "L", ends_well("5 5\n")},  // an empty base is 16
        {"0#2*5\n", "L", ends_well("5 5\n")},
        {"2#10*5\n", "L", ends_well("5 5\n")},
        {"36#z*5\n", "L", ends_well("5 5\n")},
        {"16#FFFFFFFF*5\n", "L", ends_well("5 5\n")},   // 32 bits in the based form
        {"2147483647*5\n", "L", ends_well("5 5\n")},    // 31 bits
        {zeros259 + "2*5\n", "L", ends_well("5 5\n")},  // a factor of 260 characters
        // r* followed by a separator gives r nulls. Ended by the line end they
        // leave the line unfinished, so the statement finishes the next one.
        {"2*\nskipped\n1 2\n", "LL", ends_well("11 22\n1 2\n")},
        {"2* 7\n1 2\n", "LL", ends_well("11 22\n1 2\n")},
        {"0*5\n", "L", fails(6502, "! 11 22\n")},
        {"*5\n", "L", fails(6502, "! 11 22\n")},
        {"65536*5\n", "L", fails(6502, "! 11 22\n")},
        {"16#*5\n", "L", fails(6502, "! 11 22\n")},
        {zeros259 + "02*5\n", "L", fails(6502, "! 11 22\n")},  // characters beyond 260 are lost
        {"2*3*4\n", "L", fails(6503, "! 11 22\n")},
        {"7 2*3*4\n", "L", fails(6503, "! 7 22\n")},
        {"2147483648*5\n", "L", fails(6100, "! 11 22\n")},
        {"16#100000000*5\n", "L", fails(6100, "! 11 22\n")},
        {"1.5*2\n", "L", fails(6101, "! 11 22\n")},
        {"2#12*5\n", "L", fails(6101, "! 11 22\n")},
        {"1-2*5\n", "L", fails(6101, "! 11 22\n")},
        {"16#1#1*5\n", "L", fails(6302, "! 11 22\n")},
        {"1#1*5\n", "L", fails(6303, "! 11 22\n")},
        {"37#1*5\n", "L", fails(6303, "! 11 22\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(FreeForm, ConversionErrorsKeepTheValuesAlreadyRead) {
    const ScriptCase cases[] = {
        {"45 ..\n", "L", fails(6102, "! 45 22\n")},
        {"1.5E\n", "L", fails(6103, "! 11 22\n")},
        {"45 12abc\n", "L", fails(6103, "! 45 22\n")},
        {"1E39\n", "L", fails(6104, "! 11 22\n")},
        {"1 3.4028235E38\n", "L", fails(6104, "! 1 22\n")},
        {std::string(300, '1') + "\n", "L", fails(6103, "! 11 22\n")},
        {std::string(99, '0') + "45\n", "L", fails(6103, "! 11 22\n")},
        {std::string(98, '0') + "45 " + std::string(98, '0') + "9\n", "L", ends_well("45 9\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(TextInput, TheAnswerIsTheFirstByteOfItsLine) {
    const ScriptCase cases[] = {
        {"Y\ny\nyes\n y\n\nn", "FFFFFF", ends_well("[Y]\n[y]\n[y]\n[ ]\n[ ]\n[n]\n")},
        {"\r\nY\r\n", "FF", ends_well("[ ]\n[Y]\n")},
        {"45 90\nY\n0,0\nn\n", "LFLF", ends_well("45 90\n[Y]\n0 0\n[n]\n")},
        {"", "F", fails(6501, "! 11 22\n")},
        {"Y\n", "FF", fails(6501, "[Y]\n! 11 22\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

// A text field read into a variable of a given length.
struct FieldCase {
    EditItem field;
    std::size_t length;
    std::string input;
    std::string expected;
};

TEST(TextInput, FieldWidthAndVariableLength) {
    const FieldCase cases[] = {
        {TEXT, 3, "ab\n", "ab "},  // no width: as wide as the variable
        {TEXT, 3, "abcdef\n", "abc"},
        {{EditKind::TextField, 1, 2, 0}, 3, "abc\n", "ab "},  // narrower than the variable
        {{EditKind::TextField, 1, 3, 0}, 1, "abcd\n", "c"},   // wider: the first bytes are skipped
        {{EditKind::TextField, 1, 3, 0}, 1, "a\n", " "},      // the line end stops the skipping
        {TEXT, 2, "\n", "  "},
        {TEXT, 0, "abc\n", ""},
    };
    for (const FieldCase& c : cases) {
        const EditItem items[] = {c.field};
        const FormatSpec layout{items};
        for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
            const auto r = run_in_child(
                [&] {
                    open_console();
                    char variable[8] = "#######";
                    read_formatted(layout, std::span<char>(variable, c.length));
                    print((std::string(variable, c.length) + "|").c_str());
                    // The rest of the line was discarded.
                    read_formatted(reply, answer);
                    print(std::string(1, answer[0]).c_str());
                },
                c.input + "Z\n", kind);
            EXPECT_EQ(r.out, c.expected + "|Z") << visible(c.input);
            EXPECT_EQ(r.status, 0) << visible(r.err);
        }
    }
}

TEST(TextInput, LayoutsWalkedAsForOutput) {
    constexpr EditItem BREAK{EditKind::RecordBreak};
    constexpr EditItem NO_ADVANCE{EditKind::NoAdvance};
    struct LayoutCase {
        std::vector<EditItem> items;
        std::string expected;  // the answer, then the next line's first byte
    };
    const LayoutCase cases[] = {
        {{BREAK, TEXT}, "bc"},  // a record break finishes a line first
        {{TEXT, BREAK}, "ac"},  // ... or after the field
        {{TEXT, BREAK, BREAK}, "ad"},
        {{NO_ADVANCE, TEXT, NO_ADVANCE}, "ab"},
        {{BREAK}, "?c"},  // no field: the break and the end finish a line each
    };
    for (const LayoutCase& c : cases) {
        const FormatSpec layout{c.items};
        const auto r = run_in_child(
            [&] {
                open_console();
                char variable[1] = {'?'};
                read_formatted(layout, variable);
                read_formatted(reply, answer);
                const char text[] = {variable[0], answer[0], '\0'};
                print(text);
            },
            "a1\nb2\nc3\nd4\n");
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.status, 0) << visible(r.err);
    }

    // A text variable met by a fixed-point field.
    const EditItem fixed_items[] = {{EditKind::FixedField, 1, 8, 2}};
    const auto r = run_in_child(
        [&] {
            open_console();
            char variable[1];
            read_formatted(FormatSpec{fixed_items}, variable);
        },
        "Y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6205));
}

// ---- blocks of redirected input ----

TEST(RedirectedInput, LastLineWithoutItsLineEnd) {
    const std::string blanks126(126, ' ');
    const std::string blanks127(127, ' ');
    const ScriptCase cases[] = {
        {"45 90", "L", ends_well("45 90\n")},
        {"45 90\ny", "LF", ends_well("45 90\n[y]\n")},
        {blanks126 + "45 90", "L", ends_well("45 90\n")},  // 131 bytes: a line end is added
        // 132 bytes with a final line end read as usual ...
        {"45 90" + blanks126 + "\n", "LL", fails(6501, "45 90\n! 45 90\n")},
        // ... without one no line end is added: the value at the end is cut
        // off by the end of input, and so is the line after values.
        {blanks127 + "45 90", "L", fails(6501, "! 45 22\n")},
        {"45 90" + blanks127, "L", fails(6501, "! 45 90\n")},
        {"45 90\n" + blanks126, "LL", fails(6501, "45 90\n! 45 90\n")},
        // The same for a second block of 132.
        {std::string(131, ' ') + "\n" + blanks127 + "45 90", "L", fails(6501, "! 45 22\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(RedirectedInput, ValuesAndFieldsRunOnAcrossBlocks) {
    const ScriptCase cases[] = {
        // A value cut by the end of a block goes on in the next one.
        {std::string(129, ' ') + "12345 6\n", "L", ends_well("12345 6\n")},
        {std::string(200, ' ') + "45\n" + std::string(300, '\n') + "90\n", "L", ends_well("45 90\n")},
        // The answer is the first byte of the next line, which here is the
        // last byte of the first block.
        {std::string(130, 'a') + "\nbcd\n", "FF", ends_well("[a]\n[b]\n")},
    };
    for (const ScriptCase& c : cases) check(c);

    // A text field that the end of a block interrupts.
    for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
        const auto r = run_in_child(
            [] {
                open_console();
                read_formatted(reply, answer);
                char variable[4];
                read_formatted(reply, variable);
                print(std::string(variable, 4).c_str());
            },
            std::string(130, 'a') + "\nbcdef\n", kind);
        EXPECT_EQ(r.out, "bcde");
    }
}

TEST(RedirectedInput, TrailingCtrlZAndNulBytesMarkTheEnd) {
    const std::string block_end = std::string(129, ' ') + "\n";  // 130 bytes
    const ScriptCase cases[] = {
        {"45 90\n\x1a", "LL", fails(6501, "45 90\n! 45 90\n")},
        {"45 90\x1a\x1a", "LL", fails(6501, "45 90\n! 45 90\n")},  // the line end is added before them
        {std::string("45 90\n\0\0\0", 9), "LL", fails(6501, "45 90\n! 45 90\n")},
        {std::string("45 90\0\x1a\0", 8), "L", ends_well("45 90\n")},
        // Only at the end of what a request received: they begin the next
        // block, here as part of a value.
        {block_end + "\x1a\x1a" + "1 2\n", "L", fails(6103, "! 11 22\n")},
        {"\x1a"
         "45 90\n",
         "L", fails(6103, "! 11 22\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(RedirectedInput, CtrlZThirdFromTheEndIsTheEndOfInput) {
    const ScriptCase cases[] = {
        {"45 90\x1a\r\n", "L", fails(6501, "! 11 22\n")},  // typed last before CR LF
        {"45 9\x1a"
         "0\n",
         "L", fails(6501, "! 11 22\n")},                 // before LF alone: the second before it
        {"45 90\x1a\n", "L", fails(6103, "! 45 22\n")},  // last before LF: part of the value
        // The position is that of the block received, wherever its lines end:
        // a good first line in the same block is never read.
        {"1 2\n\x1a\r\n", "LL", fails(6501, "! 11 22\n")},
        {std::string(129, ' ') + "\x1a"
                                 "45 90\n",
         "L", fails(6501, "! 11 22\n")},
    };
    for (const ScriptCase& c : cases) check(c);
}

TEST(RedirectedInput, NoLineEndIsWrittenBeforeARead) {
    // With a separate input channel, a read never touches output: the line a
    // prompt left open stays open until the program ends.
    for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
        const auto r = run_in_child(
            [] {
                open_console();
                ConsoleChannel& output = *console_detail::console().output;
                print("prompt");
                output.line_open = true;
                output.no_advance = false;
                Real* const station[] = {&latitude, &longitude};
                read_list(station);
                print_reals(" ");
                read_list(station);  // end of input: the report, then the open line's end
            },
            "45 90\n", kind);
        EXPECT_EQ(r.out, "prompt 45 90\n\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, report(6501));
    }
}

TEST(RedirectedInput, FailedReadRequest) {
    // Standard input a directory: the read request fails.
    const auto r = run_in_child([] {
        const int fd = open("/", O_RDONLY | O_DIRECTORY);
        dup2(fd, STDIN_FILENO);
        close(fd);
        run_statements("L");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6500));
    EXPECT_EQ(r.out, "! 11 22\n");
}

TEST(RedirectedInput, EndOfInputReportByteForByte) {
    const auto r = run_in_child([] { run_statements("L"); }, "", InputKind::Empty);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- " + std::string(io_message(6501)) + "\r\n");
}

// ---- terminal lines ----

// A console on the terminal, and the previous station's values.
void start() {
    open_console();
    latitude = Real(11.0f);
    longitude = Real(22.0f);
}

// The prompt as the dialogue leaves it: written, its line open with no advance.
void prompt(const char* text) {
    print(text);
    ConsoleChannel& channel = *console_detail::console().output;
    channel.line_open = true;
    channel.no_advance = true;
}

void read_station_after(const char* prompt_text) {
    prompt(prompt_text);
    Real* const station[] = {&latitude, &longitude};
    read_list(station);
    print_reals("=");
}

TEST(TerminalInput, OneLinePerRequestAndTheRestDiscarded) {
    // Both lines are typed at once; each request still takes one of them.
    const auto t = run_in_terminal(
        [] {
            start();
            if (!console_detail::console().shared) std::_Exit(9);
            prompt("> ");
            Real* const station[] = {&latitude, &longitude};
            read_list(station);
            const std::string first = shown(latitude) + " " + shown(longitude);
            prompt("");
            read_list(station);
            print(("=" + first + " =" + shown(latitude) + " " + shown(longitude) + "\n").c_str());
        },
        {{"> ", "45 90 30\n1 2\n"}});
    EXPECT_FALSE(t.timed_out);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.screen, "> 45 90 30\n1 2\n=45 90 =1 2\n") << visible(t.screen);
}

TEST(TerminalInput, AValueOnEachLine) {
    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
        },
        {{"> ", "45\n"}, {"45\n", "\n"}, {"\n", "90\n"}});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.screen, "> 45\n\n90\n=45 90\n") << visible(t.screen);
}

TEST(TerminalInput, NullsFromRepeatAtTheLineEndWaitForAnotherLine) {
    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
            read_station_after("> ");
        },
        {{"> ", "2*\n"}, {"2*\n", "discarded\n"}, {"=11 22\n> ", "1 2\n"}});
    EXPECT_FALSE(t.timed_out);
    EXPECT_EQ(t.screen, "> 2*\ndiscarded\n=11 22\n> 1 2\n=1 2\n") << visible(t.screen);
}

TEST(TerminalInput, AReadAfterAClosedLineStartsANewOne) {
    // The last record ended without no-advance: the read writes CR LF first.
    const auto t = run_in_terminal(
        [] {
            start();
            prompt("text");
            console_detail::console().output->no_advance = false;
            read_formatted(reply, answer);
            print(("[" + std::string(1, answer[0]) + "]").c_str());
        },
        {{"text\r\n", "yes\n"}});
    EXPECT_EQ(t.screen, "text\r\nyes\n[y]") << visible(t.screen);
}

TEST(TerminalInput, LineFillingTheBuffer) {
    const std::string fits = "45" + std::string(127, ' ') + "90";  // 131 characters and the line feed
    const std::string too_long = "45" + std::string(128, ' ') + "90";
    const auto ok = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
        },
        {{"> ", fits + "\n"}});
    EXPECT_EQ(ok.screen, "> " + fits + "\n=45 90\n") << visible(ok.screen);

    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
        },
        {{"> ", too_long + "\n"}});
    EXPECT_FALSE(t.timed_out);
    EXPECT_EQ(t.status, 1);
    // Echo, report, and the open prompt line's end.
    EXPECT_EQ(t.screen, "> " + too_long + "\n" + report(6407) + "\r\n") << visible(t.screen);
}

TEST(TerminalInput, EndOfInputAtLineStart) {
    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
        },
        {{"> ", "\x04"}});
    EXPECT_FALSE(t.timed_out);
    EXPECT_TRUE(t.exited);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.screen, "> \r\nrun-time error F6501: READ(CON)\r\n- " + std::string(io_message(6501)) + "\r\n\r\n")
        << visible(t.screen);
}

TEST(TerminalInput, EndOfInputAtTheAnswer) {
    // After the station line the prompt's line is closed by the read; the
    // question opens a new one, which close_console ends.
    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
            prompt("? ");
            read_formatted(reply, answer);
        },
        {{"> ", "45 90\n"}, {"? ", "\x04"}});
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.screen, "> 45 90\n=45 90\n? " + report(6501) + "\r\n") << visible(t.screen);
}

TEST(TerminalInput, CtrlZKeptAsideForTheNextRequest) {
    // A line ended by Ctrl-D after Ctrl-Z: the Ctrl-Z is not taken, a line
    // end is added, and the next request begins with it; typed alone it then
    // makes a request of nothing but end marks.
    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
            read_station_after("> ");
        },
        {{"> ", "45 90\x1a\x04"}, {"=45 90\n> ", "\x04"}});
    EXPECT_FALSE(t.timed_out);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.screen, "> 45 90\x1a=45 90\n> " + report(6501) + "\r\n") << visible(t.screen);
}

TEST(TerminalInput, CtrlZBeforeTheLineEnd) {
    const auto t = run_in_terminal(
        [] {
            start();
            read_station_after("> ");
        },
        {{"> ",
          "\x1a"
          "5\n"}});
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.screen,
              "> \x1a"
              "5\n" +
                  report(6501) + "\r\n")
        << visible(t.screen);
}

TEST(TerminalInput, AnInterruptedRequestIsMadeAgain) {
    // A signal without restart arrives while the request waits for the line;
    // its handler shows "tick" so that the line is typed only afterwards.
    const auto t = run_in_terminal(
        [] {
            start();
            struct sigaction action {};
            action.sa_handler = [](int) { print("tick "); };
            sigemptyset(&action.sa_mask);
            sigaction(SIGALRM, &action, nullptr);
            itimerval once{};
            once.it_value.tv_usec = 50'000;
            setitimer(ITIMER_REAL, &once, nullptr);
            read_station_after("> ");
        },
        {{"> tick ", "45 90\n"}});
    EXPECT_FALSE(t.timed_out);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.screen, "> tick 45 90\n=45 90\n") << visible(t.screen);
}

}  // namespace
}  // namespace magstation
