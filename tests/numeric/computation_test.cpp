// Computations: a fault of the arithmetic comes back from catch_faults as a
// value, the first one as the trapped arithmetic meets it, and the caller's
// floating-point environment, signal mask and fault signal disposition are
// as they were afterwards, whatever they were.
#include "numeric/builtins.hpp"
#include "numeric/computation.hpp"
#if defined(__x86_64__)
#include "numeric/x87.hpp"
#endif
#include "support/child.hpp"
#include "support/probe.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ms = magstation;
using ms::Builtin;
using ms::Fault;
using ms::FpFault;
using ms::FunctionStatus;
using ms::Work;
using ms::testing::opaque;
using ms::testing::sink;
using ms::testing::stored_sink;

constexpr Work INF = std::numeric_limits<Work>::infinity();

// "none", or the fault's code and text.
std::string shown(const std::optional<Fault>& fault) {
    if (!fault) return "none";
    // Code and text are joined with one space, giving for example "M6201 sqrt: DOMAIN error", the
    // form used in the case table.
    return std::string(fault->code()) + " " + std::string(fault->text());
}

// The caught body of a case: inputs through opaque(), results into the sinks.
template <class Body>
std::optional<Fault> caught(Body body) {
    // Pending faults are raised while the catch is still active, so an overflow from the body's
    // last store is counted as this computation's own.
    return ms::catch_faults([&] {
        body();
        ms::raise_pending_faults();
    });
}

// Narrowing to the stored format is where 1e40 overflows. The working format holds that value
// easily, which is why an intermediate of that size is no fault by itself.
void store(Work value) { stored_sink = ms::to_real(value).stored(); }

// The body is a plain function pointer, so a case captures nothing and can be run repeatedly, and
// by several threads at once.
struct Case {
    const char* what;
    void (*body)();
    const char* fault;  // as shown()
};

// Later tests pick rows by index: 0, 8, 12, 13 and 18. A row inserted before one of these shifts
// the choice, and row 18 has to stay a case with two kinds of fault. Add new rows at the end, or
// adjust those indices.
const Case cases[] = {
    {"sqrt(-1)", [] { sink = ms::sqrt(opaque(-1.0L)); }, "M6201 sqrt: DOMAIN error"},
    {"sqrt(+inf)", [] { sink = ms::sqrt(opaque(INF)); }, "M6203 sqrt: OVERFLOW error"},
    {"cos(inf)", [] { sink = ms::cos(opaque(INF)); }, "M6205 cos: TLOSS error"},
    {"sin(2^31)", [] { sink = ms::sin(opaque(0x1p31L)); }, "M6205 sin: TLOSS error"},
    {"anint(-inf)", [] { sink = ms::anint(opaque(-INF)); }, "M6203 anint: OVERFLOW error"},
    {"asin(2)", [] { sink = ms::asin(opaque(2.0L)); }, "M6201 asin: DOMAIN error"},
    {"acos(NaN)", [] { sink = ms::acos(opaque(std::numeric_limits<Work>::quiet_NaN())); }, "M6201 acos: DOMAIN error"},
    {"sign(inf, 1)", [] { sink = ms::sign(opaque(INF), opaque(1.0L)); }, "M6203 sign: OVERFLOW error"},
    {"1 / 0", [] { sink = opaque(1.0L) / opaque(0.0L); }, "M6103 floating-point error: divide by 0"},
    {"0 / 0", [] { sink = opaque(0.0L) / opaque(0.0L); }, "M6101 floating-point error: invalid"},
    {"signaling NaN + 1", [] { sink = opaque(std::numeric_limits<Work>::signaling_NaN()) + opaque(1.0L); },
     "M6101 floating-point error: invalid"},
    {"largest * 4", [] { sink = opaque(std::numeric_limits<Work>::max()) * opaque(4.0L); },
     "M6104 floating-point error: overflow"},
    {"store of 1e40", [] { store(opaque(1e40L)); }, "M6104 floating-point error: overflow"},
    // Not faults: the body completes.
    {"partial loss", [] { sink = ms::sin(opaque(2e9L)); }, "none"},
    {"store of 1e-40, a denormal", [] { store(opaque(1e-40L)); }, "none"},
    {"underflow to zero", [] { sink = opaque(0x1p-16382L) * opaque(0x1p-16382L); }, "none"},
    {"inexact", [] { sink = opaque(1.0L) / opaque(3.0L); }, "none"},
    {"an intermediate of 1e40 stored divided", [] { store(opaque(1e20L) * opaque(1e20L) / opaque(1e20L)); }, "none"},
    // Only the first fault counts, as when the first one trapped.
    {"1 / 0, then 0 * inf", [] { sink = (opaque(1.0L) / opaque(0.0L)) * opaque(0.0L); },
     "M6103 floating-point error: divide by 0"},
    {"0 / 0, then 1 / 0",
     [] {
         // Two different exceptions occur here, and sticky flags alone would show both without
         // their order. The expected text demands invalid, the earlier one.
         sink = opaque(0.0L) / opaque(0.0L);
         sink = opaque(1.0L) / opaque(0.0L);
     },
     "M6101 floating-point error: invalid"},
    {"store of 1e40, then inf - inf",
     [] {
         // With overflow masked, the store leaves an infinity, so reading it back and subtracting
         // it from itself is an invalid operation that comes after the overflow.
         store(opaque(1e40L));
         const Work w = stored_sink;
         sink = w - w;
     },
     "M6104 floating-point error: overflow"},
    {"1 / 0, then sqrt(-1)",
     [] {
         // A function's error must not displace an arithmetic fault that happened before it, even
         // if that fault has not been raised yet when sqrt is called.
         sink = opaque(1.0L) / opaque(0.0L);
         sink = ms::sqrt(opaque(-1.0L));
     },
     "M6103 floating-point error: divide by 0"},
    {"1 / 0, 0 * inf, then sqrt(-1)",
     [] {
         sink = (opaque(1.0L) / opaque(0.0L)) * opaque(0.0L);
         sink = ms::sqrt(opaque(-1.0L));
     },
     "M6103 floating-point error: divide by 0"},
    {"sqrt(-1), then 1 / 0",
     [] {
         // The opposite order: the DOMAIN error comes first, and neither the division by zero nor
         // the invalid product after it may replace it.
         sink = ms::sqrt(opaque(-1.0L));
         sink = opaque(1.0L) / opaque(0.0L);
         sink = opaque(0.0L) * opaque(INF);
     },
     "M6201 sqrt: DOMAIN error"},
    {"asin(2), then sqrt(-1)",
     [] {
         // Both faults come from functions, so the name in the text tells which of them was kept.
         sink = ms::asin(opaque(2.0L));
         sink = ms::sqrt(opaque(-1.0L));
     },
     "M6201 asin: DOMAIN error"},
};

TEST(Computation, FaultsComeBackAsTheFirstFault) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(caught(c.body)), c.fault);
    }
}

// The x87's own environment: its control word, its flags and MXCSR.
#if defined(__x86_64__)

TEST(Computation, FaultsAreFoundUnderTheTrappingEnvironmentToo) {
    // As in the dialogue: its own arithmetic traps, and a trap it does not
    // expect ends it with a report. Run in a child, where that would show.
    const auto r = ms::testing::run_in_child([] {
        // Loaded once, before the loop, so each catch after the first also depends on the previous
        // one having left the trapping control word in place.
        ms::x87::load_control_word(ms::x87::TRAPPING_CONTROL_WORD);
        std::string out;
        for (const Case& c : cases) out += shown(caught(c.body)) + "\n";
        // Written in one piece at the end. A child that dies on an unexpected trap therefore gives
        // no case lines at all, and r.exited tells why.
        ms::testing::say(out);
    });
    std::string expected;
    for (const Case& c : cases) expected += std::string(c.fault) + "\n";
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.out, expected);
}

// ---- the caller's environment ----

struct Environment {
    std::uint16_t control, status;  // the sticky part of the status word
    std::uint32_t mxcsr;
    bool fault_signal_blocked;
    void* fault_handler;
    unsigned fault_flags;
};

std::uint32_t mxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

// Takes a snapshot without changing anything. It runs just before and just after a catch, so a
// side effect here would hide or fake a difference.
Environment environment() {
    Environment e{};
    e.control = static_cast<std::uint16_t>(ms::x87::control_word() & 0x1f3f);
    e.status = static_cast<std::uint16_t>(ms::x87::status_word() & ms::x87::STICKY);
    e.mxcsr = mxcsr();
    sigset_t mask;
    // With a null set the first argument is ignored and the call just reads the thread's mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    e.fault_signal_blocked = sigismember(&mask, SIGFPE) == 1;
    struct sigaction action {};
    sigaction(SIGFPE, nullptr, &action);
    // SA_SIGINFO decides which of the two handler members is valid, so it is tested before either
    // is read.
    e.fault_handler = (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(action.sa_sigaction)
                                                     : reinterpret_cast<void*>(action.sa_handler);
    e.fault_flags =
        static_cast<unsigned>(action.sa_flags) & static_cast<unsigned>(SA_SIGINFO | SA_NODEFER | SA_RESETHAND);
    return e;
}

// The text also serves as the equality test between two snapshots, so a field left out here would
// not be compared.
std::string shown(const Environment& e) {
    char text[160];
    std::snprintf(text, sizeof text, "cw %04x sw %04x mxcsr %08x fpe %s handler %p flags %x", e.control, e.status,
                  e.mxcsr, e.fault_signal_blocked ? "blocked" : "open", e.fault_handler, e.fault_flags);
    return text;
}

// Sets the x87 control word and the sticky status bits without raising anything.
void set_x87(std::uint16_t control, std::uint16_t status) {
    // The 28-byte layout that fnstenv writes in protected mode: control, status and tag in a
    // 32-bit slot each, then four words of instruction and operand pointers.
    struct {
        std::uint32_t control, status, tag, pointers[4];
    } env;
    // The no-wait form does not trap on an exception already pending. It also masks all exceptions
    // after storing, so nothing can trap until fldenv loads the edited image.
    __asm__ volatile("fnstenv %0" : "=m"(env));
    env.control = (env.control & 0xffff0000u) | std::uint32_t{control};
    // Clears the exception flags, stack fault and error summary in bits 0 to 7 and the busy bit
    // 15, and keeps the condition codes and the stack top. A status of 0x00a1 then sets invalid,
    // inexact and the summary bit.
    env.status = (env.status & ~std::uint32_t{0x80ff}) | std::uint32_t{status};
    __asm__ volatile("fldenv %0" : : "m"(env));
}

// Ends the process at once with a status of its own, so a test can tell that this handler ran.
// _exit may be called from a signal handler.
void callers_handler(int, siginfo_t*, void*) { _exit(77); }

TEST(Computation, LeavesTheCallersEnvironmentAsItWas) {
    struct Setting {
        const char* what;
        std::uint16_t control, status;
        std::uint32_t mxcsr;
        bool block_fault_signal;
        bool own_handler;
    };
    // The values combine control bits and flags. Status 0x0025 is invalid, divide by zero and
    // inexact; control 0x047f is single precision rounding down; MXCSR 0x9fc0 has flush-to-zero
    // and denormals-are-zero on. Under 0x1332, status 0x0030 stays quiet because underflow and
    // inexact are masked, whereas 0x00a1 is an unmasked invalid that would trap at the next
    // waiting x87 instruction.
    const Setting settings[] = {
        {"start-up defaults", 0x037f, 0x0000, 0x1f80, false, false},
        {"the dialogue's traps", 0x1332, 0x0000, 0x1f80, false, true},
        {"inexact and underflow set", 0x1332, 0x0030, 0x1f80, false, true},
        {"the caller's own invalid and divide flags, masked", 0x037f, 0x0025, 0x1fa1, false, false},
        {"pending unmasked invalid", 0x1332, 0x00a1, 0x1f80, false, true},
        {"single precision rounding down, fault signal blocked", 0x047f, 0x0020, 0x9fc0, true, false},
        {"round toward zero, with handler", 0x0c7f, 0x0000, 0x7f80, false, true},
    };
    // In order: a function's error, a division by zero, an overflow on a store, a body without a
    // fault, and one with two kinds of fault.
    const Case* const bodies[] = {&cases[0], &cases[8], &cases[12], &cases[13], &cases[18] /* two kinds */};
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        // The signal handler belongs to the whole process, so each setting gets a child and cannot
        // affect the next one or the test runner.
        const auto r = ms::testing::run_in_child([&] {
            std::string out;
            if (s.own_handler) {
                struct sigaction action {};
                action.sa_sigaction = callers_handler;
                action.sa_flags = SA_SIGINFO | SA_NODEFER;
                sigaction(SIGFPE, &action, nullptr);
            }
            if (s.block_fault_signal) {
                sigset_t fpe;
                sigemptyset(&fpe);
                sigaddset(&fpe, SIGFPE);
                pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
            }
            const std::uint32_t m = s.mxcsr;
            __asm__ volatile("ldmxcsr %0" : : "m"(m));
            for (const Case* c : bodies) {
                // Repeated for each body, because the end of the previous round cleared the flags
                // and loaded the default control word.
                set_x87(s.control, s.status);
                // Nothing but the catch stands between the two snapshots, so any difference is its
                // doing.
                const Environment before = environment();
                const std::optional<Fault> fault = caught(c->body);
                const Environment after = environment();
                // The setting's environment is dropped before any text is built, since a pending
                // unmasked exception would trap there. The flags are cleared first because loading
                // a control word checks for pending exceptions too.
                ms::x87::clear_exceptions();
                ms::x87::load_control_word(0x037f);
                out += shown(fault) + ": " +
                       (shown(before) == shown(after) ? "same" : shown(before) + " -> " + shown(after)) + "\n";
            }
            ms::testing::say(out);
        });
        EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
        std::string expected;
        for (const Case* c : bodies) expected += std::string(c->fault) + ": same\n";
        EXPECT_EQ(r.out, expected);
    }
}

TEST(Computation, ResultsDoNotDependOnTheCallersRounding) {
    // The working format's precision and rounding hold inside, whatever the
    // caller has set.
    auto third = [] {
        // Declared outside the catch so the quotient survives it; a fault would leave it at 0 and
        // fail the comparison with 1/3.
        Work w = 0;
        ms::catch_faults([&] {
            Work x = opaque(1.0L);
            ms::take_inputs(x);
            w = x / opaque(3.0L);
            ms::give_results(w);
        });
        return w;
    };
    const Work nearest = third();
    // This test runs in the test process itself, so the default control word is loaded again
    // before the checks. In single precision rounding down, 1/3 would be about 0.33333331, far
    // from the 64-bit result.
    set_x87(0x047f, 0);  // single precision, round down
    const Work caller_rounding = third();
    set_x87(0x037f, 0);
    // The value takes 10 bytes; the rest of the object is padding with no defined content, so it
    // is left out.
    EXPECT_EQ(std::memcmp(&nearest, &caller_rounding, 10), 0);
    // Guards against both runs being wrong in the same way.
    EXPECT_EQ(nearest, 1.0L / 3.0L);
}

#endif  // __x86_64__

TEST(Computation, NestedComputationsEachTakeTheirOwnFault) {
    std::string inner;
    const std::optional<Fault> outer = ms::catch_faults([&] {
        // The inner faults are taken by their own catches and must not count for the outer one,
        // whose first fault is the square root further down.
        inner += shown(caught([] { sink = opaque(1.0L) / opaque(0.0L); })) + ";";
        inner += shown(caught([] { sink = opaque(1.0L) + opaque(2.0L); })) + ";";
        inner += shown(caught([] { sink = (opaque(1.0L) / opaque(0.0L)) * opaque(0.0L); })) + ";";
        sink = ms::sqrt(opaque(-2.0L));
        // Expected in the text, so the body continues after the failed square root and its fault
        // comes out at raise_pending_faults. The text also appears just once, which requires the
        // outer body to run a single time.
        inner += "went on;";
        ms::raise_pending_faults();
    });
    EXPECT_EQ(inner, "M6103 floating-point error: divide by 0;none;M6103 floating-point error: divide by 0;went on;");
    EXPECT_EQ(shown(outer), "M6201 sqrt: DOMAIN error");
}

TEST(Computation, ManyThreadsAtOnceEachGetTheirOwnFaults) {
    // Every thread runs every case, the two-kind ones (which take the trapped
    // second run) among them, many times.
    constexpr int THREADS = 8;
    // With 8 threads and 25 cases this makes 40000 catches. The fault signal's handler is shared
    // by the whole process, so threads that change it at the same moment can disturb each other.
    constexpr int ROUNDS = 200;
    // One string per thread, so no lock is needed; they are read after all threads have been
    // joined.
    std::vector<std::string> wrong(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < ROUNDS; ++round) {
                for (std::size_t i = 0; i < std::size(cases); ++i) {
                    // Each thread starts at a different case and wraps round: thread 3 begins with
                    // case 3. Different kinds of fault are thus in progress at the same time.
                    const Case& c = cases[(i + static_cast<std::size_t>(t)) % std::size(cases)];
                    if (shown(caught(c.body)) != c.fault)
                        wrong[static_cast<std::size_t>(t)] += c.what + std::string("; ");
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], "") << "thread " << t;
}

#if defined(__x86_64__)
TEST(Computation, AFaultSignalOfTheCallersOwnAfterwardsReachesItsHandler) {
    const auto r = ms::testing::run_in_child([] {
        struct sigaction action {};
        action.sa_sigaction = callers_handler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGFPE, &action, nullptr);
        (void)caught(cases[18].body);  // the trapped second run installs its own handler for a while
        // Unmasks the exceptions after the catch, so the division below depends on the handler the
        // catch has put back.
        ms::x87::load_control_word(ms::x87::TRAPPING_CONTROL_WORD);
        // The caller's own x87 arithmetic, whatever the working format.
        volatile long double one = 1.0L, zero = 0.0L;
        // The x87 reports an exception at the next waiting instruction, not at the division
        // itself. Storing the quotient or the addition after it provides one.
        volatile long double quotient = one / zero;
        quotient = quotient + 1.0L;
        // Reached if no trap came; the child would then not end with the handler's status 77.
        ms::testing::say("not trapped");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 77);
}
#endif  // __x86_64__

}  // namespace
