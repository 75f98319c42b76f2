// The magstation program run as a separate process: the station dialogue
// byte for byte, in redirected and in terminal mode, and every way it ends.
#include "support/child.hpp"

#include <gtest/gtest.h>

#include <string>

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
        {"Y", true}, {"y", true}, {"yes", true}, {"Yes please", true}, {"N", false}, {"n", false},
        {"x", false}, {"1", false}, {"", false}, {" y", false},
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
    const auto r = testing::run_program_in_terminal(
        PROGRAM, {{"(DEG.) = ", "40,250\n"}, {"(Y/N)?", "n\n"}});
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

}  // namespace
}  // namespace magstation
