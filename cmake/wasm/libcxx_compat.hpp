// What the C++ library of Debian's emscripten (3.1.6, libc++ 13) lacks of
// C++20 that the sources use, forced into every file of a WebAssembly build
// (-include, see CMakeLists.txt). No other build sees it.
#pragma once

#include <bit>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000 && !defined(__cpp_lib_bit_cast)
namespace std {
// The compiler (clang 14) has the built-in that libc++ 14 wraps.
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
    [[nodiscard]] constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
