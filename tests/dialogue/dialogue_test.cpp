// The magstation program run as a separate process: the station dialogue
// byte for byte, in redirected and in terminal mode, and every way it ends.
#include "console/reports.hpp"
#include "support/child.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace magstation {
namespace {

using testing::InputKind;
using testing::OutputKind;
using testing::visible;

const std::string PROGRAM = MAGSTATION_BINARY_DIR "/dialogue/magstation";

const std::string CRLF = "\r\n";
const std::string NOTES = "\r\nNOTE:  GEOLATITUDE -90.0 -  90.0\r\n      GEOLONGITUDE   0.0 - 360.0";
const std::string PROMPT = "\r\nGEOLATITUDE,GEOLONGITUDE(DEG.) = ";
const std::string QUESTION = "\r\n\r\nDo you want to continue for another station (Y/N)?";

// The four result lines of a station as a separate output channel shows
// them: the first follows the prompt on its line.
std::string results(const std::string& coordinates, const std::string& modip, const std::string& fh,
                    const std::string& dip) {
    return "  GMlat, GMlong = " + coordinates + " (Deg.)\r\n MODIFIED DIP =" + modip + " (Deg.)\r\n fH=" + fh +
           " (MHz)\r\n DIP=" + dip + " (Deg.)";
}

const std::string STATION_40_250 = results("   48.22  312.08", "   52.96", "   1.352", "  66.446");
const std::string STATION_0_0 = results("    3.91   70.17", "  -21.61", "    .748", " -22.700");

// One pass in redirected mode; later passes begin with the blank of the
// empty record, written after the question.
std::string pass(const std::string& station_results, bool first = true) {
    return (first ? "" : " ") + NOTES + PROMPT + station_results + QUESTION;
}

std::string report(const std::string& code, const std::string& text) {
    return "\r\nrun-time error " + code + text + "\r\n";
}

testing::ChildResult run(const std::string& input, InputKind kind = InputKind::File,
                         OutputKind output = OutputKind::File) {
    return testing::run_program(PROGRAM, {}, input, kind, output);
}

TEST(Redirected, WorkedExampleByteForByte) {
    for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
        for (OutputKind output : {OutputKind::File, OutputKind::Pipe}) {
            const auto r = run("40,250\nn\n", kind, output);
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, pass(STATION_40_250) + CRLF) << visible(r.out);
        }
    }
}

TEST(Redirected, TwoStationsAndTheSmallFieldAtTheEquator) {
    const auto r = run("40,250\ny\n0,0\nn\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pass(STATION_40_250) + pass(STATION_0_0, false) + CRLF) << visible(r.out);
}

TEST(Redirected, OnlyYOrLowerYContinues) {
    struct Case {
        const char* reply;
        bool goes_on;
    };
    const Case cases[] = {
        {"Y", true},  {"y", true},  {"yes", true}, {"Yes please", true}, {"N", false},
        {"n", false}, {"x", false}, {"1", false},  {"", false},          {" y", false},
    };
    for (const Case& c : cases) {
        const auto r = run(std::string("40,250\n") + c.reply + "\n0,0\nn\n");
        EXPECT_EQ(r.status, 0) << c.reply << visible(r.err);
        const std::string expected =
            c.goes_on ? pass(STATION_40_250) + pass(STATION_0_0, false) + CRLF : pass(STATION_40_250) + CRLF;
        EXPECT_EQ(r.out, expected) << '"' << c.reply << "\" " << visible(r.out);
    }
}

TEST(Redirected, NullLatitudeKeepsThePreviousValue) {
    // On the first pass the latitude is still 0.0.
    EXPECT_EQ(run(",90\nn\n").out, run("0,90\nn\n").out);
    // On a later pass it is the previous station's.
    const auto with_null = run("45,10\ny\n,90\nn\n");
    const auto written_out = run("45,10\ny\n45,90\nn\n");
    EXPECT_EQ(with_null.status, 0);
    EXPECT_EQ(with_null.out, written_out.out);
    EXPECT_NE(run("45,10\ny\n0,90\nn\n").out, written_out.out);
}

TEST(Redirected, EndOfInputAtEitherRead) {
    const std::string eof = report("F6501", ": READ(CON)\r\n- end of input");
    const auto at_station = run("");
    EXPECT_EQ(at_station.status, 1);
    EXPECT_EQ(at_station.err, eof) << visible(at_station.err);
    EXPECT_EQ(at_station.out, NOTES + PROMPT + CRLF) << visible(at_station.out);

    const auto at_answer = run("40,250\n");
    EXPECT_EQ(at_answer.status, 1);
    EXPECT_EQ(at_answer.err, eof);
    EXPECT_EQ(at_answer.out, pass(STATION_40_250) + CRLF) << visible(at_answer.out);
}

TEST(Redirected, MathFunctionErrorsFromStationInput) {
    struct Case {
        const char* input;
        std::string err;
    };
    const Case cases[] = {
        {"180,0\n", report("M6201", ": MATH\r\n- sqrt: DOMAIN error")},
        {"1.3e11,0\n", report("M6205", ": MATH\r\n- cos: TLOSS error")},
    };
    for (const Case& c : cases) {
        const auto r = run(c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.err, c.err) << visible(r.err);
        // No result line: the prompt's line is ended by the exit.
        EXPECT_EQ(r.out, NOTES + PROMPT + CRLF) << visible(r.out);
    }
}

TEST(Redirected, InputErrorReportsItsNumber) {
    const auto r = run("abc,1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 30), "\r\nrun-time error F6103: READ(C") << visible(r.err);
    EXPECT_EQ(r.out, NOTES + PROMPT + CRLF);
}

TEST(Redirected, FullStandardOutput) {
    const auto r = run("40,250\nn\n", InputKind::File, OutputKind::DevFull);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report("F6422", ": WRITE(CON)\r\n- no space left on standard output")) << visible(r.err);
}

TEST(Terminal, ScreenOfTheWorkedExample) {
    const auto r = testing::run_program_in_terminal(PROGRAM, {{"(DEG.) = ", "40,250\n"}, {"(Y/N)?", "n\n"}});
    ASSERT_FALSE(r.timed_out) << visible(r.screen);
    EXPECT_EQ(r.status, 0);
    // The terminal echoes each typed line with its line feed; output
    // post-processing is off, so the bytes are the program's own.
    const std::string expected = NOTES + PROMPT + "40,250\n" +
                                 " GMlat, GMlong =    48.22  312.08 (Deg.)\r\n MODIFIED DIP =   52.96 (Deg.)\r\n"
                                 " fH=   1.352 (MHz)\r\n DIP=  66.446 (Deg.)" +
                                 QUESTION + "n\n";
    EXPECT_EQ(r.screen, expected) << visible(r.screen);
}

TEST(Terminal, AnotherPassAndEndOfInput) {
    const auto r = testing::run_program_in_terminal(
        PROGRAM, {{"(DEG.) = ", "40,250\n"}, {"(Y/N)?", "y\n"}, {"(DEG.) = ", "\x04"}});
    ASSERT_FALSE(r.timed_out) << visible(r.screen);
    EXPECT_EQ(r.status, 1);
    // A further pass starts with an empty line; end of input at its prompt
    // shows the report and then the line end of the open prompt line.
    const std::string tail = "(Y/N)?y\n" + NOTES + PROMPT + report("F6501", ": READ(CON)\r\n- end of input") + CRLF;
    ASSERT_GE(r.screen.size(), tail.size());
    EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail) << visible(r.screen);
}

// The shell's part on the terminal: starts the program and waits for it, then
// shows what it left in the terminal's input queue, which the shell would go
// on to read as commands, as <<...>>, and ends with the program's status.
void run_from_a_shell() {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(PROGRAM.c_str(), PROGRAM.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // Without line editing a partly typed line is read too; nothing waits.
    termios settings{};
    tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    std::string shown = "<<";
    char buffer[512];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    shown += ">>";
    ssize_t ignored = ::write(STDOUT_FILENO, shown.data(), shown.size());
    (void)ignored;
    _exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
}

std::string read_report(int number) {
    return report("F" + std::to_string(number), ": READ(CON)\r\n- " + std::string(io_message(number)));
}

TEST(Terminal, AnInputErrorLeavesNothingTypedForTheShell) {
    // 200 characters: the program takes the first 132, and the rest, the
    // command at its end among it, would otherwise be the shell's next line.
    const std::string long_line = "40,250" + std::string(166, ' ') + "; echo rest of the line here";
    ASSERT_EQ(long_line.size(), 200u);
    struct Case {
        const char* what;
        std::vector<testing::TypedStep> steps;
        int number;  // the report's
    };
    const Case cases[] = {
        {"a long station line", {{"(DEG.) = ", long_line + "\n"}}, 6407},
        {"a long station line, a command typed ahead", {{"(DEG.) = ", long_line + "\nls\n"}}, 6407},
        {"a long answer", {{"(DEG.) = ", "40,250\n"}, {"(Y/N)?", long_line + "\n"}}, 6407},
        {"a value that does not read", {{"(DEG.) = ", "abc,1\nls\n"}}, 6103},
        {"a quoted value",
         {
             {"(DEG.) = ", "'40',250\nls\n"},
         },
         6504},
        {"a repeat factor of zero", {{"(DEG.) = ", "0*40\nls\n"}}, 6502},
        {"Ctrl-Z before the line end",
         {{"(DEG.) = ",
           "\x1a"
           "5\nls\n"}},
         6501},
        {"end of input", {{"(DEG.) = ", "\x04ls\n"}}, 6501},
    };
    for (const Case& c : cases) {
        const auto r = testing::run_in_terminal(run_from_a_shell, c.steps);
        ASSERT_FALSE(r.timed_out) << c.what << ": " << visible(r.screen);
        EXPECT_EQ(r.status, 1) << c.what;
        // The report as ever, the open line's end, and nothing left unread.
        const std::string tail = read_report(c.number) + CRLF + "<<>>";
        ASSERT_GE(r.screen.size(), tail.size()) << c.what << ": " << visible(r.screen);
        EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail) << c.what << ": " << visible(r.screen);
    }
}

TEST(Terminal, LinesTypedAheadOfAGoodRunStayForTheShell) {
    // Only an error discards typed input: after a run that ends well, what the
    // dialogue did not ask for is the shell's.
    const auto r = testing::run_in_terminal(run_from_a_shell, {{"(DEG.) = ", "40,250\nn\nls\n"}});
    ASSERT_FALSE(r.timed_out) << visible(r.screen);
    EXPECT_EQ(r.status, 0);
    const std::string tail = QUESTION + "<<ls\n>>";
    ASSERT_GE(r.screen.size(), tail.size()) << visible(r.screen);
    EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail) << visible(r.screen);
}

}  // namespace
}  // namespace magstation
