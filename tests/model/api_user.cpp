// A program of a user of the station API, as a researcher would write it:
// it prints a line (buffered, as stdio buffers a pipe), computes a list of
// stations from eight threads at once, faulting ones among them, and prints
// the results before it returns from main. Its caller checks the results
// against the reference computation and that nothing of its output is lost.
//
// Standard input: one station per line, the bit patterns of latitude,
// longitude and altitude in hex. Standard output, after the first line:
//   "fault signal disposition kept" or "... changed"
//   "threads agree" or "threads differ at station N"
//   for each thread: "environment kept" or what changed
//   one line per station: 14 hex bit patterns, or "fault CODE TEXT"; when
//   the fault came in forming fh, "after-rounding" and the other 13 follow
#include "magstation/station.hpp"

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using magstation::Real;
using magstation::StationResult;

struct Station {
    Real lat, lon, alt;
};

std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

// The values of a station in hex; fh left out when the fault came in forming it.
std::string values_shown(const magstation::StationValues& v, bool with_fh) {
    const Real all[] = {v.gm_lat, v.gm_long, v.modip, v.fh,         v.dip,         v.x_north,   v.y_east,
                        v.z_down, v.f_total, v.dec,   v.gm_lat_raw, v.gm_long_raw, v.modip_raw, v.dip_raw};
    std::string line;
    char text[16];
    for (std::size_t i = 0; i < std::size(all); ++i) {
        if (i == 3 && !with_fh) continue;
        std::snprintf(text, sizeof text, "%s%08x", line.empty() ? "" : " ", bits(all[i]));
        line += text;
    }
    return line;
}

std::string shown(const StationResult& r) {
    if (r.ok) return values_shown(r.values, true);
    char text[256];
    std::snprintf(text, sizeof text, "fault %.*s %.*s", static_cast<int>(r.fault.code().size()), r.fault.code().data(),
                  static_cast<int>(r.fault.text().size()), r.fault.text().data());
    std::string line = text;
    if (r.faulted_forming_fh) line += " after-rounding " + values_shown(r.values, false);
    return line;
}

// What a thread's caller may have set, and finds again after the calls: the
// floating-point control and status registers (on x86-64 the x87's words and
// MXCSR, on aarch64 FPCR and FPSR), and whether the fault signal is blocked.
struct Environment {
    std::uint32_t control, status;
    std::uint32_t mxcsr;
    bool fault_signal_blocked;

    bool operator==(const Environment&) const = default;
};

Environment environment() {
    Environment e{};
#if defined(__x86_64__)
    std::uint16_t control, status;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    __asm__ volatile("fnstsw %0" : "=am"(status));
    e.control = control;
    e.status = status & 0x00ffu;
    __asm__ volatile("stmxcsr %0" : "=m"(e.mxcsr));
#elif defined(__aarch64__)
    e.control = static_cast<std::uint32_t>(__builtin_aarch64_get_fpcr());
    e.status = static_cast<std::uint32_t>(__builtin_aarch64_get_fpsr());
#endif
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    e.fault_signal_blocked = sigismember(&mask, SIGFPE) == 1;
    return e;
}

// The fault signal's disposition is the process's: looked at before the
// threads start and after they end.
std::string fault_disposition() {
    struct sigaction action {};
    sigaction(SIGFPE, nullptr, &action);
    char text[64];
    std::snprintf(text, sizeof text, "%p %x", reinterpret_cast<void*>(action.sa_handler), action.sa_flags);
    return text;
}

// Each thread starts from a control word and flags of its own: the default,
// another precision or rounding, and flags of earlier arithmetic of its own.
void set_own_environment(int thread) {
#if defined(__x86_64__)
    struct {
        std::uint32_t control, status, tag, pointers[4];
    } env;
    __asm__ volatile("fnstenv %0" : "=m"(env));
    const std::uint16_t controls[] = {0x037f, 0x0a7f, 0x037f, 0x007f};
    const std::uint16_t flags[] = {0x0000, 0x0020, 0x0031, 0x0004};
    env.control = (env.control & 0xffff0000u) | controls[thread % 4];
    env.status = (env.status & ~0x80ffu) | flags[thread % 4];
    __asm__ volatile("fldenv %0" : : "m"(env));
#elif defined(__aarch64__)
    // Rounding (FPCR bits 22-23): nearest, up, nearest, toward zero; the
    // cumulative flags of FPSR: none, inexact, invalid + underflow + inexact,
    // division by zero.
    const std::uint32_t roundings[] = {0u << 22, 1u << 22, 0u << 22, 3u << 22};
    const std::uint32_t flags[] = {0x00, 0x10, 0x19, 0x02};
    const auto fpcr = static_cast<std::uint32_t>(__builtin_aarch64_get_fpcr());
    __builtin_aarch64_set_fpcr((fpcr & ~(3u << 22)) | roundings[thread % 4]);
    const auto fpsr = static_cast<std::uint32_t>(__builtin_aarch64_get_fpsr());
    __builtin_aarch64_set_fpsr((fpsr & ~0x9fu) | flags[thread % 4]);
#else
    (void)thread;
#endif
}

}  // namespace

int main() {
    std::printf("before the calls\n");  // stays in stdio's buffer: the output is a pipe

    std::vector<Station> stations;
    unsigned lat = 0, lon = 0, alt = 0;
    while (std::scanf("%x %x %x", &lat, &lon, &alt) == 3) {
        stations.push_back(
            {Real(std::bit_cast<float>(lat)), Real(std::bit_cast<float>(lon)), Real(std::bit_cast<float>(alt))});
    }

    const std::string disposition = fault_disposition();
    constexpr int THREADS = 8;
    std::vector<std::vector<std::string>> results(THREADS, std::vector<std::string>(stations.size()));
    std::vector<std::string> kept(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            set_own_environment(t);
            if (t % 2 == 1) {  // every other thread has the fault signal blocked
                sigset_t fpe;
                sigemptyset(&fpe);
                sigaddset(&fpe, SIGFPE);
                pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
            }
            const Environment before = environment();
            // Each thread walks the list from its own starting point.
            const std::size_t n = stations.size();
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t) * n / THREADS) % n;
                const Station& s = stations[i];
                results[static_cast<std::size_t>(t)][i] = shown(magstation::compute_station(s.lat, s.lon, s.alt));
            }
            const Environment after = environment();
            char text[160];
            std::snprintf(text, sizeof text, "environment %s: cw %04x sw %04x mxcsr %08x -> cw %04x sw %04x mxcsr %08x",
                          before == after ? "kept" : "changed", before.control, before.status, before.mxcsr,
                          after.control, after.status, after.mxcsr);
            kept[static_cast<std::size_t>(t)] = before == after ? "environment kept" : text;
#if defined(__x86_64__)
            __asm__ volatile("fnclex");
#endif
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::printf("fault signal disposition %s\n", fault_disposition() == disposition ? "kept" : "changed");

    std::size_t differing = stations.size();
    for (std::size_t i = 0; i < stations.size() && differing == stations.size(); ++i) {
        for (int t = 1; t < THREADS; ++t) {
            if (results[static_cast<std::size_t>(t)][i] != results[0][i]) differing = i;
        }
    }
    if (differing == stations.size())
        std::printf("threads agree\n");
    else
        std::printf("threads differ at station %zu\n", differing);
    for (const std::string& line : kept) std::printf("%s\n", line.c_str());
    for (const std::string& line : results[0]) std::printf("%s\n", line.c_str());
    return 0;
}
