// The output statements on real file descriptors: fields, line control, pieces
// of long records, the walk through a layout, the dialogue's bytes on a
// terminal and redirected, the line end at the program's end, and failing
// writes. Every case runs in a child process with its own console.
//
// Many cases look at the write requests themselves: standard output is then a
// packet socket, on which each request arrives as one message, so a piece, a
// line-control sequence and their joining are all visible.
#include "console/channel.hpp"
#include "console/console.hpp"
#include "console/exit.hpp"
#include "console/reports.hpp"
#include "numeric/arithmetic.hpp"
#include "support/child.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace {

namespace ms = magstation;
using ms::EditItem;
using ms::EditKind;
using ms::FormatSpec;
using ms::OutputItem;
using ms::Real;
using ms::testing::ChildResult;
using ms::testing::InputKind;
using ms::testing::OutputKind;
using ms::testing::run_in_child;
using ms::testing::run_in_terminal;
using ms::testing::visible;

constexpr EditItem TEXT{EditKind::TextField};
constexpr EditItem NO_ADVANCE{EditKind::NoAdvance};
constexpr EditItem RECORD_BREAK{EditKind::RecordBreak};
constexpr EditItem fixed(int width, int decimals, int repeat = 1) {
    return {EditKind::FixedField, repeat, width, decimals};
}

// The dialogue's layouts.
constexpr EditItem note_items[] = {TEXT};
constexpr EditItem prompt_items[] = {TEXT, NO_ADVANCE};
constexpr EditItem coordinates_items[] = {TEXT, fixed(8, 2, 2), TEXT};
constexpr EditItem two_decimal_items[] = {TEXT, fixed(8, 2), TEXT};
constexpr EditItem three_decimal_items[] = {TEXT, fixed(8, 3), TEXT};
constexpr EditItem question_items[] = {RECORD_BREAK, TEXT, NO_ADVANCE};
constexpr FormatSpec note{note_items};
constexpr FormatSpec prompt{prompt_items};
constexpr FormatSpec coordinates{coordinates_items};
constexpr FormatSpec two_decimal{two_decimal_items};
constexpr FormatSpec three_decimal{three_decimal_items};
constexpr FormatSpec question{question_items};

void write(const FormatSpec& layout, std::initializer_list<OutputItem> items) {
    ms::write_formatted(layout, std::span<const OutputItem>(items.begin(), items.size()));
}

ms::ConsoleChannel& channel() { return *ms::console_detail::console().output; }

void write_all(int fd, const void* bytes, std::size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n <= 0) return;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
}

Real from_bits(std::uint32_t bits) { return Real(std::bit_cast<float>(bits)); }

// ---- write requests seen through a packet socket ----

int packet_peer = -1;  // child only: the socket's other end
int real_output = -1;  // child only: the pipe to the parent

// Exit handler, registered before close_console and so run after it: hands
// every request that reached the socket to the parent, each framed by its
// length.
void forward_requests() {
    fcntl(packet_peer, F_SETFL, O_NONBLOCK);
    static char buffer[1 << 16];
    for (;;) {
        ssize_t n = recv(packet_peer, buffer, sizeof buffer, 0);
        if (n < 0) break;
        const auto length = static_cast<std::uint32_t>(n);
        write_all(real_output, &length, sizeof length);
        write_all(real_output, buffer, length);
    }
}

struct Requests {
    ChildResult child;
    std::vector<std::string> requests;  // the bytes of each write request to standard output, in order
};

// Runs open_console, the statements and the normal exit in a child.
Requests requests_of(const std::function<void()>& statements) {
    Requests result;
    result.child = run_in_child([&] {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) _exit(90);
        real_output = dup(STDOUT_FILENO);
        dup2(pair[0], STDOUT_FILENO);
        close(pair[0]);
        packet_peer = pair[1];
        ms::at_normal_exit(forward_requests);
        ms::open_console();
        statements();
        ms::normal_exit(0);
    });
    std::string_view framed = result.child.out;
    while (framed.size() >= sizeof(std::uint32_t)) {
        std::uint32_t length;
        std::memcpy(&length, framed.data(), sizeof length);
        framed.remove_prefix(sizeof length);
        result.requests.emplace_back(framed.substr(0, length));
        framed.remove_prefix(std::min<std::size_t>(length, framed.size()));
    }
    return result;
}

struct RequestCase {
    const char* name;
    std::function<void()> statements;
    std::vector<std::string> requests;
};

void expect_requests(const RequestCase& c) {
    SCOPED_TRACE(c.name);
    const Requests got = requests_of(c.statements);
    EXPECT_TRUE(got.child.exited);
    EXPECT_EQ(got.child.status, 0);
    EXPECT_EQ(got.child.err, "");
    EXPECT_EQ(got.requests, c.requests);
}

// ---- fields ----

struct FieldCase {
    Real value;
    int width;
    int decimals;
    std::string field;
};

TEST(OutputFields, RenderedRightJustifiedOrAsAsterisksOrMarkers) {
    const FieldCase cases[] = {
        // the fields of width 8 that the dialogue uses
        {Real(0.5f), 8, 2, "     .50"},
        {Real(-0.5f), 8, 2, "    -.50"},
        {Real(0.0f), 8, 2, "     .00"},
        {Real(-0.0f), 8, 2, "     .00"},
        {Real(-0.004f), 8, 2, "     .00"},
        {Real(-0.006f), 8, 2, "    -.01"},
        {Real(12.125f), 8, 2, "   12.13"},
        {Real(-12.125f), 8, 2, "  -12.13"},
        {Real(48.225f), 8, 2, "   48.22"},
        {Real(0.125f), 8, 2, "     .13"},
        {Real(9.996f), 8, 2, "   10.00"},
        {Real(99999.99f), 8, 2, "99999.99"},
        {Real(100000.0f), 8, 2, "********"},
        {Real(-9999.99f), 8, 2, "-9999.99"},
        {Real(-10000.0f), 8, 2, "********"},
        {Real(0.875f), 8, 3, "    .875"},
        {Real(0.9995f), 8, 3, "    .999"},
        {Real(1.234f), 8, 3, "   1.234"},
        {Real(-45.0f), 8, 3, " -45.000"},
        {Real(359.9996f), 8, 3, " 360.000"},
        // wider fields: the seven-digit limit; no decimals
        {Real(12345.678f), 10, 3, " 12345.680"},
        {Real(12345.678f), 9, 3, "12345.680"},
        {Real(12345.678f), 8, 3, "********"},
        {Real(0.4f), 3, 0, " 0."},
        {Real(-2.5f), 4, 0, " -3."},
        // markers: no sign, never asterisks, points up to the width or cut to it
        {from_bits(0x7F80'0000u), 8, 2, "1#INF..."},
        {from_bits(0xFF80'0000u), 6, 2, "1#INF."},
        {from_bits(0xFFC0'0000u), 5, 3, "1#IND"},
        {from_bits(0x7FC0'0000u), 3, 2, "1#N"},
        {from_bits(0xFFC0'0001u), 1, 0, "1"},
        // fields longer than the record buffer, and texts longer than FIXED_TEXT_MAX
        {Real(1.5f), 140, 2, std::string(136, ' ') + "1.50"},
        {Real(-1.0f), 103, 100, "-1." + std::string(100, '0')},
        {Real(-1.0f), 102, 100, std::string(102, '*')},
    };
    // Each value in a record of its own behind a blank line-control
    // character, after an open line: "\r\n" and the field, then the final
    // "\r\n".
    const ChildResult got = run_in_child([&] {
        ms::open_console();
        ms::write_list();
        for (const FieldCase& c : cases) {
            const EditItem items[] = {TEXT, fixed(c.width, c.decimals)};
            write(FormatSpec{items}, {" ", c.value});
        }
        ms::normal_exit(0);
    });
    ASSERT_EQ(got.status, 0) << got.err;
    std::string expected;
    for (const FieldCase& c : cases) expected += "\r\n" + c.field;
    expected += "\r\n";
    ASSERT_EQ(got.out, expected);
}

// ---- records ----

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

TEST(OutputRecords, LineControlCharacter) {
    // clang-format off
    const struct {
        char control;
        bool line_open;
        const char* sequence;
    } table[] = {
        {' ', true, "\r\n"},         {' ', false, ""},         {'0', true, "\r\n\r\n"},
        {'0', false, "\r\n"},        {'1', true, "\r\n\f\b \r"}, {'1', false, "\r\n\f\b \r"},
        {'+', true, "\r"},           {'+', false, "\r"},       {'x', true, "\r\n"},
        {'x', false, ""},
    };
    // clang-format on
    for (const auto& row : table) {
        for (const std::string rest : {"AB", ""}) {
            const std::string text = row.control + rest;
            std::vector<std::string> requests;
            // One write for the sequence and the text; none when both are empty.
            if (!(row.sequence + rest).empty()) requests.push_back(row.sequence + rest);
            requests.push_back("\r\n");  // close_console
            expect_requests({("'" + text + "', line " + (row.line_open ? "open" : "not open")).c_str(),
                             [&] {
                                 if (row.line_open) ms::write_list();  // writes nothing, opens the line
                                 write(note, {std::string_view(text)});
                             },
                             requests});
        }
    }
}

TEST(OutputRecords, LongRecordsGoOutInPiecesOf132) {
    const std::string a131 = repeated('a', 131);
    const std::string a132 = repeated('a', 132);
    const RequestCase cases[] = {
        {"132 characters: one piece",
         [&] {
             ms::write_list();
             write(note, {std::string_view(" " + a131)});
         },
         {"\r\n" + a131, "\r\n"}},
        {"133 characters: line control on the first piece only",
         [&] {
             ms::write_list();
             write(note, {std::string_view(" " + a131 + "0")});
         },
         {"\r\n" + a131, "0", "\r\n"}},
        {"264 characters",
         [&] {
             ms::write_list();
             write(note, {std::string_view(" " + a131 + a132)});
         },
         {"\r\n" + a131, a132, "\r\n"}},
        {"265 characters",
         [&] {
             ms::write_list();
             write(note, {std::string_view(" " + a131 + a132 + "+")});
         },
         {"\r\n" + a131, a132, "+", "\r\n"}},
        {"133 characters after no advance: both pieces unchanged",
         [&] {
             write(prompt, {" P"});
             write(note, {std::string_view(" " + a131 + "0")});
         },
         {"P", " " + a131, "0", "\r\n"}},
        {"a field's blanks across the piece boundary",
         [&] {
             ms::write_list();
             const EditItem items[] = {TEXT, fixed(8, 2)};
             write(FormatSpec{items}, {std::string_view(" " + repeated('a', 130)), Real(0.5f)});
         },
         {"\r\n" + repeated('a', 130) + " ", "    .50", "\r\n"}},
    };
    for (const RequestCase& c : cases) expect_requests(c);
}

TEST(OutputRecords, WalkingALayout) {
    static constexpr EditItem restart_items[] = {TEXT, fixed(5, 1, 2)};
    static constexpr EditItem unused_no_advance[] = {TEXT, fixed(4, 0, 2), NO_ADVANCE};
    static constexpr EditItem closing_walk[] = {TEXT, RECORD_BREAK, NO_ADVANCE, TEXT};
    static constexpr EditItem early_no_advance[] = {NO_ADVANCE, TEXT};
    static constexpr EditItem two_breaks[] = {RECORD_BREAK, RECORD_BREAK};
    static constexpr EditItem field_first[] = {fixed(8, 2)};
    const RequestCase cases[] = {
        {"the end of the items restarts at restart_index; a field serves `repeat` values",
         [] {
             ms::write_list();
             write(FormatSpec{restart_items, 1}, {" x", Real(1.0f), Real(2.0f), Real(3.0f)});
         },
         {"\r\nx  1.0  2.0", "\r\n 3.0", "\r\n"}},
        {"a field with uses left ends the walk before a no-advance",
         [] {
             ms::write_list();
             write(FormatSpec{unused_no_advance}, {" t", Real(1.0f)});
             write(note, {" N"});
         },
         {"\r\nt  1.", "\r\nN", "\r\n"}},
        {"after the last value: record break, then no-advance noted, stop at the next field",
         [] {
             ms::write_list();
             write(FormatSpec{closing_walk}, {" t"});
             write(note, {" N"});
         },
         {"\r\nt", "\r\n", " N", "\r\n"}},
        {"a no-advance met before a field has no effect",
         [] {
             ms::write_list();
             write(FormatSpec{early_no_advance}, {" t"});
             write(note, {" N"});
         },
         {"\r\nt", "\r\nN", "\r\n"}},
        {"a record break first, after an open line, writes just CR LF",
         [] {
             ms::write_list();
             write(question, {" Q?"});
             write(note, {" N"});
         },
         {"\r\n", "\r\nQ?", " N", "\r\n"}},
        {"the record after a no-advance one clears it",
         [] {
             ms::write_list();
             write(prompt, {" P"});
             write(note, {" A"});
             write(note, {" B"});
         },
         {"\r\nP", " A", "\r\nB", "\r\n"}},
        {"no values: the walk stops at the first field",
         [] {
             ms::write_list();
             write(prompt, {});
             write(note, {" N"});
         },
         {"\r\n", "\r\nN", "\r\n"}},
        {"no values: every record break ends a record",
         [] {
             ms::write_list();
             write(FormatSpec{two_breaks}, {});
         },
         {"\r\n", "\r\n", "\r\n", "\r\n"}},
        {"a record that begins with a field: its first blank is the line control",
         [] {
             ms::write_list();
             write(FormatSpec{field_first}, {Real(0.5f)});
         },
         {"\r\n    .50", "\r\n"}},
        {"a text with a fixed-point field and a Real with a text field show nothing",
         [] {
             ms::write_list();
             write(FormatSpec{field_first}, {"abc"});
             write(note, {Real(1.0f)});
         },
         {"\r\n", "\r\n", "\r\n"}},
    };
    for (const RequestCase& c : cases) expect_requests(c);
}

// Layouts that cannot serve their values never occur in the program; the
// statement must still end, without a report.
TEST(OutputRecords, LayoutsWithoutFieldsForTheValuesEnd) {
    static constexpr EditItem breaks_only[] = {RECORD_BREAK};
    static constexpr EditItem text_then_break[] = {TEXT, RECORD_BREAK};
    static constexpr EditItem odd_fields[] = {fixed(4, 0, 0), fixed(-3, 2), fixed(6, -2)};
    const std::function<void()> statements[] = {
        [] {
            write(FormatSpec{breaks_only}, {" a", " b"});
        },
        [] { write(FormatSpec{}, {" a"}); },
        [] {
            write(FormatSpec{note_items, 5}, {" a", " b", " c"});
        },
        [] {
            write(FormatSpec{text_then_break, 1}, {" a", " b", " c"});
        },
        [] {
            write(FormatSpec{text_then_break, -1}, {" a", " b", " c"});
        },
        [] {
            write(FormatSpec{odd_fields}, {Real(1.0f), Real(2.0f), Real(3.0f), Real(2.5f)});
        },
    };
    for (std::size_t i = 0; i < std::size(statements); ++i) {
        SCOPED_TRACE(i);
        const ChildResult got = run_in_child([&] {
            alarm(20);  // a walk that never ends fails instead of hanging
            ms::open_console();
            statements[i]();
            ms::normal_exit(0);
        });
        EXPECT_TRUE(got.exited);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
    }
}

// ---- the dialogue's bytes ----

void no_read() {}

// What a read on the shared channel does to its output side: a line end
// first unless the line was left open with no advance, and the line closed
// once the typed line has been taken.
void terminal_read() {
    ms::ConsoleChannel& shared = channel();
    if (shared.line_open && !shared.no_advance) write_all(STDOUT_FILENO, "\r\n", 2);
    shared.no_advance = false;
    char line[256];
    const ssize_t ignored = ::read(STDIN_FILENO, line, sizeof line);
    (void)ignored;
    shared.line_open = false;
}

// One pass of the station loop with fixed results.
void dialogue_pass(void (*read)()) {
    ms::write_list();
    write(note, {" NOTE:  GEOLATITUDE -90.0 -  90.0"});
    write(note, {"       GEOLONGITUDE   0.0 - 360.0"});
    write(prompt, {" GEOLATITUDE,GEOLONGITUDE(DEG.) = "});
    read();
    write(coordinates, {"  GMlat, GMlong = ", Real(12.125f), Real(201.5f), " (Deg.)"});
    write(two_decimal, {"  MODIFIED DIP =", Real(-0.004f), " (Deg.)"});
    write(three_decimal, {"  fH=", Real(0.875f), " (MHz)"});
    write(three_decimal, {"  DIP=", Real(-45.0f), " (Deg.)"});
    write(question, {" Do you want to continue for another station (Y/N)?"});
    read();
}

const std::string BEFORE_READ =
    "\r\nNOTE:  GEOLATITUDE -90.0 -  90.0"
    "\r\n      GEOLONGITUDE   0.0 - 360.0"
    "\r\nGEOLATITUDE,GEOLONGITUDE(DEG.) = ";
const std::string COORDINATES_AFTER_CONTROL = " GMlat, GMlong =    12.13  201.50 (Deg.)";
const std::string AFTER_COORDINATES =
    "\r\n MODIFIED DIP =     .00 (Deg.)"
    "\r\n fH=    .875 (MHz)"
    "\r\n DIP= -45.000 (Deg.)"
    "\r\n\r\nDo you want to continue for another station (Y/N)?";

TEST(OutputDialogue, SharedChannelOnATerminal) {
    const ms::testing::TerminalResult got = run_in_terminal(
        [] {
            ms::open_console();
            if (!ms::console_detail::console().shared) _exit(90);
            dialogue_pass(terminal_read);
            dialogue_pass(terminal_read);
            ms::normal_exit(0);
        },
        {{"(DEG.) = ", "40,250\n"}, {"(Y/N)?", "y\n"}, {"(DEG.) = ", "1,2\n"}, {"(Y/N)?", "n\n"}});
    ASSERT_FALSE(got.timed_out) << visible(got.screen);
    EXPECT_TRUE(got.exited);
    EXPECT_EQ(got.status, 0);
    // Nothing at the first write_list, nothing before the result lines, and
    // nothing at the end: each read has closed the line.
    const std::string expected = BEFORE_READ + "40,250\n" + COORDINATES_AFTER_CONTROL + AFTER_COORDINATES + "y\n" +
                                 BEFORE_READ + "1,2\n" + COORDINATES_AFTER_CONTROL + AFTER_COORDINATES + "n\n";
    EXPECT_EQ(visible(got.screen), visible(expected));
}

TEST(OutputDialogue, OutputChannelOfItsOwnWhenRedirected) {
    // The coordinates record follows the prompt whole, the next pass's empty
    // record shows its blank after the question, and the program's end
    // writes the question's line end.
    const std::string pass = BEFORE_READ + " " + COORDINATES_AFTER_CONTROL + AFTER_COORDINATES;
    const std::string expected = pass + " " + pass + "\r\n";
    for (OutputKind kind : {OutputKind::Pipe, OutputKind::File}) {
        const ChildResult got = run_in_child(
            [] {
                ms::open_console();
                dialogue_pass(no_read);
                dialogue_pass(no_read);
                ms::normal_exit(0);
            },
            "40,250\ny\n1,2\nn\n", InputKind::File, kind);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(visible(got.out), visible(expected)) << (kind == OutputKind::Pipe ? "pipe" : "file");
    }
}

TEST(OutputDialogue, LineEndAtTheProgramsEnd) {
    const struct {
        const char* name;
        void (*statements)();
        const char* out;
    } cases[] = {
        {"no output", [] {}, ""},
        {"only the empty record at the start", [] { ms::write_list(); }, "\r\n"},
        {"a line left open", [] { write(note, {" LAST"}); }, "LAST\r\n"},
        {"a no-advance line left open", [] { write(prompt, {" ASK "}); }, "ASK \r\n"},
        {"the line closed by a read on the shared channel",
         [] {
             write(note, {" LAST"});
             channel().line_open = false;
         },
         "LAST"},
    };
    for (const auto& c : cases) {
        const ChildResult got = run_in_child([&] {
            ms::open_console();
            c.statements();
            ms::normal_exit(0);
        });
        EXPECT_EQ(got.status, 0) << c.name;
        EXPECT_EQ(visible(got.out), visible(c.out)) << c.name;
    }
}

// ---- failing writes ----

void say_error(std::string_view text) { write_all(STDERR_FILENO, text.data(), text.size()); }

TEST(OutputFailures, FullDeviceFailsAPieceButNotALineControlSequence) {
    const std::string F6422_REPORT =
        std::string("\r\nrun-time error F6422: WRITE(CON)\r\n- ") + ms::io_message(6422) + "\r\n";
    const struct {
        const char* name;
        void (*statements)();
        bool fails;
    } cases[] = {
        {"first record of the run", [] { write(note, {" NOTE"}); }, true},
        {"record after an open line: sequence and piece in one write",
         [] {
             ms::write_list();
             write(note, {" NOTE"});
         },
         true},
        {"line end of an empty record alone",
         [] {
             ms::write_list();
             ms::write_list();
         },
         false},
        {"line-control sequence of a one-character record alone",
         [] {
             ms::write_list();
             write(note, {"1"});
         },
         false},
        {"the blank of an empty record after no advance is a piece",
         [] {
             ms::write_list();
             channel().no_advance = true;
             ms::write_list();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult got = run_in_child(
            [&] {
                ms::open_console();
                c.statements();
                say_error("[went on]");
                ms::normal_exit(0);
            },
            {}, InputKind::File, OutputKind::DevFull);
        EXPECT_TRUE(got.exited);
        EXPECT_EQ(got.status, c.fails ? 1 : 0);
        EXPECT_EQ(visible(got.err), visible(c.fails ? F6422_REPORT : "[went on]"));
    }
}

#if defined(__x86_64__)  // the injection traps x86-64 system calls

// ---- a record's line control and first piece written together ----

// Write requests to standard output of a given size can be made to fail with
// an error or to take only a prefix of their bytes: a seccomp filter traps
// every write to descriptor 1, and the trap handler answers it, passing the
// bytes it takes on through a duplicate of the descriptor.
struct Injection {
    std::size_t count;  // the size of the requests it applies to
    int error;          // fail with this error number, or
    std::size_t take;   // when error is 0, take only this many bytes
};

std::vector<Injection> injections;  // child only
int passthrough = -1;               // child only

void answer_trapped_write(int, siginfo_t*, void* context) {
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const auto* bytes = reinterpret_cast<const char*>(registers[REG_RSI]);
    const auto count = static_cast<std::size_t>(registers[REG_RDX]);
    std::size_t take = count;
    for (const Injection& injection : injections) {
        if (injection.count != count) continue;
        if (injection.error != 0) {
            registers[REG_RAX] = -injection.error;
            return;
        }
        take = injection.take;
    }
    const long written = syscall(SYS_write, passthrough, bytes, take);
    registers[REG_RAX] = written >= 0 ? written : -errno;
}

void inject_writes(std::vector<Injection> requests) {
    injections = std::move(requests);
    passthrough = dup(STDOUT_FILENO);
    struct sigaction action {};
    action.sa_sigaction = answer_trapped_write;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSYS, &action, nullptr);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(91);
}

std::string io_report(int number) {
    return "\r\nrun-time error F" + std::to_string(number) + ": WRITE(CON)\r\n- " + ms::io_message(number) + "\r\n";
}

// The record "\r\n" + 40 characters goes out as one request of 42 bytes; when
// that request fails or is cut short, the outcome must be that of writing the
// sequence (2 bytes, unchecked) and then the piece (40 bytes, checked).
TEST(OutputFailures, JoinedLineControlAndPieceAreJudgedAsThePiece) {
    const std::string piece = repeated('a', 40);
    const std::string joined = "\r\n" + piece;
    const struct {
        const char* name;
        std::vector<Injection> injections;
        std::string out;
        int status;
        std::string err;
    } cases[] = {
        {"all taken", {}, joined + "\r\n", 0, ""},
        {"joined request refused, each part taken", {{42, ENOSPC, 0}}, joined + "\r\n", 0, ""},
        {"joined request cut inside the sequence", {{42, 0, 1}}, joined + "\r\n", 0, ""},
        {"joined request cut after the sequence", {{42, 0, 2}}, joined + "\r\n", 0, ""},
        {"joined request cut inside the piece", {{42, 0, 10}}, joined + "\r\n", 0, ""},
        {"the rest of the sequence refused: ignored", {{42, 0, 1}, {1, ENOSPC, 0}}, "\r" + piece + "\r\n", 0, ""},
        {"piece refused: device full", {{42, ENOSPC, 0}, {40, ENOSPC, 0}}, "\r\n\r\n", 1, io_report(6422)},
        {"piece refused: access denied", {{42, EACCES, 0}, {40, EACCES, 0}}, "\r\n\r\n", 1, io_report(6421)},
        {"piece refused for another reason: ignored", {{42, EIO, 0}, {40, EIO, 0}}, "\r\n\r\n", 0, ""},
        {"rest of a cut piece refused: device full",
         {{42, 0, 10}, {32, ENOSPC, 0}},
         joined.substr(0, 10) + "\r\n",
         1,
         io_report(6422)},
        {"rest of a cut piece refused for another reason: ignored",
         {{42, 0, 10}, {32, EIO, 0}},
         joined.substr(0, 10) + "\r\n",
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult got = run_in_child([&] {
            ms::open_console();
            ms::write_list();  // opens the line: the record's blank becomes CR LF
            inject_writes(c.injections);
            write(note, {std::string_view(" " + piece)});
            ms::normal_exit(0);
        });
        if (got.exited && got.status == 91) GTEST_SKIP() << "seccomp filters are not available here";
        EXPECT_TRUE(got.exited);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(visible(got.out), visible(c.out));
        EXPECT_EQ(visible(got.err), visible(c.err));
    }
}

#endif  // __x86_64__

}  // namespace
