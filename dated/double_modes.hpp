// The double arithmetic's default modes for the length of a call: round to
// nearest, every exception masked, no flushing of subnormals. The caller's
// modes and flags come back exactly as they were: none raised in between
// is left, and none the caller had is lost.
#pragma once

#include <cfenv>
#include <cstdint>

namespace magstation::dated {

class DefaultDoubleModes {
public:
#if defined(__x86_64__)
    DefaultDoubleModes() noexcept {
        __asm__ volatile("stmxcsr %0" : "=m"(saved_)::"memory");
        const std::uint32_t standard = 0x1F80;
        __asm__ volatile("ldmxcsr %0" ::"m"(standard) : "memory");
    }
    ~DefaultDoubleModes() { __asm__ volatile("ldmxcsr %0" ::"m"(saved_) : "memory"); }

private:
    std::uint32_t saved_;
#elif defined(__wasm__)
    // WebAssembly has one mode, no flags and no traps.
    DefaultDoubleModes() noexcept {}
#else
    DefaultDoubleModes() noexcept {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~DefaultDoubleModes() { std::fesetenv(&saved_); }

private:
    std::fenv_t saved_;
#endif
public:
    DefaultDoubleModes(const DefaultDoubleModes&) = delete;
    DefaultDoubleModes& operator=(const DefaultDoubleModes&) = delete;
};

// Keeps a value's computation between the two changes of the state: the
// compiler knows nothing of the modes and would move the operations.
template <class T>
inline void fence(T& value) {
    __asm__ volatile("" : "+m"(value));
}

}  // namespace magstation::dated
