// The working format in software: the x87's 80-bit double-extended format
// (sign, 15-bit exponent biased by 16383, 64-bit significand with an
// explicit integer bit), with the x87's results and exception flags for
// every operation the program uses, on any processor.
//
// The arithmetic is the x87's with precision control at 64 bits, rounding
// to nearest (ties to even) and every exception masked: each operation
// rounds once, correctly, to the 64-bit significand; tiny results become
// denormals (exponent field 0, integer bit 0); an overflow gives an infinity;
// an invalid operation gives the "indefinite" quiet NaN (negative, exponent
// all ones, significand 0xC000000000000000); a NaN operand comes back quiet.
// Encodings the x87 does not support as operands (unnormals, pseudo-NaNs,
// pseudo-infinities) make an operation invalid; pseudo-denormals (exponent
// field 0, integer bit 1) are taken at their value, as denormal operands.
//
// Every operation raises its exception flags into the calling thread's
// ExtendedStatus, as the x87 sets the flags of its status word; the status
// also keeps which of the three faults (invalid operation, division by zero,
// overflow) came first since it was last cleared. In constant evaluation
// nothing is raised, so constants can be computed at compile time.
//
// Portable C++20 on 64-bit integers (and unsigned __int128 for products and
// quotients): no arithmetic in the host's long double except to read a long
// double constant, and double arithmetic only for the square root's first
// estimate, which exact integer arithmetic then settles. No allocation, no
// exceptions.
#pragma once

#include "magstation/real.hpp"

#include <bit>
#include <cmath>
#include <concepts>
#include <limits>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace magstation {

// A whole status of the extended arithmetic: the flags, and the first fault
// raised since the status was cleared (ExtendedStatus::INVALID, ZERO_DIVIDE,
// OVERFLOW, or 0 for none).
struct ExtendedSavedStatus {
    std::uint16_t flags = 0;
    std::uint16_t first_fault = 0;
    friend constexpr bool operator==(const ExtendedSavedStatus&, const ExtendedSavedStatus&) = default;
};

// The sticky exception flags of the calling thread's extended arithmetic,
// in the bit positions of the x87 status word, and the first fault.
class ExtendedStatus {
public:
    static constexpr std::uint16_t INVALID = 0x01, DENORMAL = 0x02, ZERO_DIVIDE = 0x04, OVERFLOW = 0x08,
                                   UNDERFLOW = 0x10, INEXACT = 0x20;
    static constexpr std::uint16_t EXCEPTIONS = 0x3F;
    // The flags that are faults in the program's arithmetic.
    static constexpr std::uint16_t FAULTS = INVALID | ZERO_DIVIDE | OVERFLOW;

    using Saved = ExtendedSavedStatus;

    static std::uint16_t flags() noexcept { return state_.flags; }
    static std::uint16_t first_fault() noexcept { return state_.first_fault; }
    // Clears the flags and forgets the first fault.
    static void clear() noexcept { state_ = Saved{}; }
    // Sets the flags and the first fault as given (only the six flags, and a
    // first fault only among FAULTS, are kept).
    static void set(std::uint16_t flags, std::uint16_t first_fault) noexcept {
        state_ = Saved{static_cast<std::uint16_t>(flags & EXCEPTIONS), lowest_fault(first_fault)};
    }
    static Saved save() noexcept { return state_; }
    static void restore(Saved saved) noexcept { set(saved.flags, saved.first_fault); }

    // Raises flags as an operation does: they are added to the sticky ones,
    // and the first fault is recorded if none was. Of faults raised together,
    // invalid counts first, then division by zero, then overflow (the x87's
    // order; no single operation raises two of them). Nothing happens in
    // constant evaluation.
    static constexpr void raise(std::uint16_t raised) noexcept {
        if (std::is_constant_evaluated() || raised == 0) return;
        Saved& s = state_;
        if ((raised & FAULTS) != 0 && s.first_fault == 0) s.first_fault = lowest_fault(raised);
        s.flags = static_cast<std::uint16_t>(s.flags | (raised & EXCEPTIONS));
    }

private:
    static constexpr std::uint16_t lowest_fault(std::uint16_t flags) noexcept {
        const unsigned faults = flags & FAULTS;
        return static_cast<std::uint16_t>(faults & (~faults + 1u));
    }

    // Initial-exec: in a shared library too, a thread-pointer-relative
    // access rather than a call for every operation that raises a flag.
    // With hidden visibility, each shared object has a status of its own.
    [[gnu::tls_model("initial-exec")]] static inline thread_local Saved state_{};
};

// The classes of the x87's examine instruction. The sign is the value's
// negative(), as the examination's C1 shows it for every class.
enum class ExtendedClass : std::uint8_t {
    Unsupported,  // unnormals, pseudo-NaNs and pseudo-infinities
    NaN,
    Normal,
    Infinity,
    Zero,
    Denormal,  // pseudo-denormals included
};

namespace extended_detail {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

inline constexpr int BIAS = 16383;
inline constexpr int MAX_EXPONENT_FIELD = 0x7FFF;
inline constexpr std::uint64_t INTEGER_BIT = 0x8000000000000000u;
inline constexpr std::uint64_t QUIET_BIT = 0x4000000000000000u;
inline constexpr std::uint64_t HALF = 0x8000000000000000u;

// Shifts right by n bits, OR-ing every bit shifted out into the lowest bit.
constexpr u128 shift_right_jam(u128 x, int n) noexcept {
    if (n <= 0) return x;
    if (n >= 128) return x != 0 ? 1u : 0u;
    return (x >> n) | (((x << (128 - n)) != 0) ? 1u : 0u);
}

// An operand as the arithmetic sees it. A finite non-zero value is
// sig * 2^(exp - 63) with the integer bit of sig set (denormals normalised).
enum class Kind : std::uint8_t { Zero, Finite, Infinity, QuietNaN, SignalingNaN, Unsupported };

struct Operand {
    Kind kind;
    bool sign;
    bool denormal;  // a denormal or pseudo-denormal encoding
    std::int32_t exp;
    std::uint64_t sig;  // the encoding's significand for NaNs
};

constexpr Operand decode(std::uint16_t sign_exponent, std::uint64_t m) noexcept {
    const bool sign = (sign_exponent >> 15) != 0;
    const int e = sign_exponent & 0x7FFF;
    if (e == MAX_EXPONENT_FIELD) {
        if ((m & INTEGER_BIT) == 0) return {Kind::Unsupported, sign, false, 0, m};
        if ((m << 1) == 0) return {Kind::Infinity, sign, false, 0, m};
        return {(m & QUIET_BIT) != 0 ? Kind::QuietNaN : Kind::SignalingNaN, sign, false, 0, m};
    }
    if (e == 0) {
        if (m == 0) return {Kind::Zero, sign, false, 0, 0};
        const int lz = std::countl_zero(m);
        return {Kind::Finite, sign, true, 1 - BIAS - lz, m << lz};
    }
    if ((m & INTEGER_BIT) == 0) return {Kind::Unsupported, sign, false, 0, m};
    return {Kind::Finite, sign, false, e - BIAS, m};
}

constexpr bool is_nan_or_unsupported(Kind k) noexcept { return k >= Kind::QuietNaN; }

// The sign, biased exponent and significand of the format's value nearest a
// constant of a binary floating type with at least the format's exponent
// range and 64 bits of precision, by exact arithmetic in that type.
struct Parts {
    bool sign;
    int biased;
    std::uint64_t sig;
};

template <class Wide>
constexpr Parts nearest_parts(Wide constant) noexcept {
    const bool sign =
        constant < 0 || (!(constant > 0) && __builtin_copysignl(1.0L, static_cast<long double>(constant)) < 0);
    if (constant != constant) {
        return {sign, MAX_EXPONENT_FIELD, INTEGER_BIT | QUIET_BIT};
    }
    Wide a = sign ? -constant : constant;
    if (a == 0) return {sign, 0, 0};
    const auto largest = static_cast<Wide>(0x1.fffffffffffffffep16383L);
    if (a > largest) {
        // Beyond the format's largest value: an infinity from half a step
        // above it on, else the largest value.
        if (a - largest >= static_cast<Wide>(0x1p16319L)) return {sign, MAX_EXPONENT_FIELD, INTEGER_BIT};
        return {sign, 0x7FFE, ~std::uint64_t{0}};
    }
    // a = m * 2^e with m in [1, 2), by exact scalings by powers of two.
    constexpr long double POWERS[] = {0x1p8192L, 0x1p4096L, 0x1p2048L, 0x1p1024L, 0x1p512L, 0x1p256L, 0x1p128L,
                                      0x1p64L,   0x1p32L,   0x1p16L,   0x1p8L,    0x1p4L,   0x1p2L,   0x1p1L};
    constexpr long double INVERSES[] = {0x1p-8192L, 0x1p-4096L, 0x1p-2048L, 0x1p-1024L, 0x1p-512L, 0x1p-256L, 0x1p-128L,
                                        0x1p-64L,   0x1p-32L,   0x1p-16L,   0x1p-8L,    0x1p-4L,   0x1p-2L,   0x1p-1L};
    int e = 0;
    for (int i = 0, k = 8192; i < 14; ++i, k /= 2) {
        const auto power = static_cast<Wide>(POWERS[i]);
        const auto inverse = static_cast<Wide>(INVERSES[i]);
        while (a >= power) {
            a *= inverse;
            e += k;
        }
        while (a * power < 2) {
            a *= power;
            e -= k;
        }
    }
    // The significand's 64 bits and the fraction below them, shifted
    // further right for a denormal, rounded to nearest, ties to even.
    int biased = e + BIAS;
    Wide scaled = a * static_cast<Wide>(0x1p63L);
    for (int shift = biased < 1 ? 1 - biased : 0; shift > 0; --shift) scaled *= static_cast<Wide>(0.5L);
    auto sig = static_cast<std::uint64_t>(scaled);
    const Wide rest = scaled - static_cast<Wide>(sig);
    const auto half = static_cast<Wide>(0.5L);
    if (rest > half || (rest == half && (sig & 1u) != 0)) {
        if (++sig == 0) {
            sig = INTEGER_BIT;
            ++biased;
        }
    }
    if (biased < 1) return {sign, (sig & INTEGER_BIT) != 0 ? 1 : 0, sig};
    if (biased >= MAX_EXPONENT_FIELD) return {sign, MAX_EXPONENT_FIELD, INTEGER_BIT};
    return {sign, biased, sig};
}

}  // namespace extended_detail

class Extended {
public:
    // +0.
    constexpr Extended() noexcept = default;

    // The exact value of a Real, as the x87 loads a single-precision value:
    // a denormal raises the denormal-operand flag and comes out normal; a
    // signaling NaN raises invalid and comes out quiet.
    constexpr Extended(float value) noexcept { *this = from_float(value); }

    // A Real widens to its exact value, implicitly, as to the native format.
    constexpr Extended(Real value) noexcept : Extended(value.stored()) {}

    // Exact, as the x87 loads an integer.
    constexpr Extended(int value) noexcept : Extended(static_cast<std::int64_t>(value)) {}
    constexpr Extended(std::int64_t value) noexcept {
        if (value == 0) return;
        const bool sign = value < 0;
        const std::uint64_t magnitude =
            sign ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        const int lz = std::countl_zero(magnitude);
        significand_ = magnitude << lz;
        sign_exponent_ = pack_sign_exponent(sign, extended_detail::BIAS + 63 - lz);
    }

    // Exact, as an unsigned 64-bit integer is a value of the format.
    constexpr Extended(std::uint64_t value) noexcept {
        if (value == 0) return;
        const int lz = std::countl_zero(value);
        significand_ = value << lz;
        sign_exponent_ = pack_sign_exponent(false, extended_detail::BIAS + 63 - lz);
    }

    // Exact, as the x87 loads a double: every double is a value of the format.
    constexpr Extended(double value) noexcept : Extended(static_cast<long double>(value)) {}

    // The value of a long double constant with at most 64 significant bits,
    // found by exact arithmetic in the host's long double (80-bit on x86-64,
    // binary128 on aarch64), so that it is the same on either in constant
    // evaluation. A constant with more bits is rounded to nearest, ties to
    // even (to a denormal, or to an infinity, where it must). A NaN gives the
    // quiet NaN of its sign with the significand 0xC000000000000000.
    constexpr Extended(long double constant) noexcept {
        const extended_detail::Parts p = extended_detail::nearest_parts(constant);
        sign_exponent_ = pack_sign_exponent(p.sign, p.biased);
        significand_ = p.sig;
    }

    // The same for any binary floating type with at least the format's
    // exponent range and 64 bits of precision (long double, or a binary128
    // type such as __float128): the value nearest the constant.
    template <class Wide>
    static constexpr Extended nearest(Wide constant) noexcept {
        static_assert(!std::is_integral_v<Wide> && sizeof(Wide) > sizeof(double),
                      "a type with the format's exponent range and 64 bits of precision");
        const extended_detail::Parts p = extended_detail::nearest_parts(constant);
        return make(p.sign, p.biased, p.sig);
    }

    // Any encoding, unnormals and pseudo-infinities included.
    static constexpr Extended from_parts(bool negative, std::uint16_t biased_exponent,
                                         std::uint64_t significand) noexcept {
        Extended x;
        x.sign_exponent_ = static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | (biased_exponent & 0x7FFFu));
        x.significand_ = significand;
        return x;
    }

    // A volatile Extended is stored and loaded whole, as a volatile long
    // double is (templates, so that copying stays trivial).
    template <class T>
    requires std::same_as<T, Extended>
    constexpr Extended(const volatile T& other) noexcept
        : significand_(other.significand_), sign_exponent_(other.sign_exponent_) {}
    template <class T>
    requires std::same_as<T, Extended>
    void operator=(const T& value) volatile noexcept {
        sign_exponent_ = value.sign_exponent_;
        significand_ = value.significand_;
    }

    // The same value in the host's long double, which holds every value of
    // the format exactly (80-bit on x86-64, binary128 on aarch64). An
    // unsupported encoding gives a quiet NaN.
    explicit operator long double() const noexcept {
        const extended_detail::Operand x = operand();
        const long double sign = x.sign ? -1.0L : 1.0L;
        switch (x.kind) {
            case Kind::Zero: return sign * 0.0L;
            case Kind::Infinity: return sign * __builtin_infl();
            case Kind::Finite: return sign * __builtin_ldexpl(static_cast<long double>(x.sig), x.exp - 63);
            default: return sign * __builtin_nanl("");
        }
    }

    // Host numbers rounded from it, to nearest.
    explicit operator double() const noexcept { return static_cast<double>(static_cast<long double>(*this)); }
    explicit operator float() const noexcept { return static_cast<float>(static_cast<long double>(*this)); }

    constexpr bool negative() const noexcept { return (sign_exponent_ & 0x8000u) != 0; }
    constexpr std::uint16_t biased_exponent() const noexcept {
        return static_cast<std::uint16_t>(sign_exponent_ & 0x7FFFu);
    }
    constexpr std::uint64_t significand() const noexcept { return significand_; }

    // A few values of the format.
    static constexpr Extended infinity(bool negative = false) noexcept {
        return from_parts(negative, 0x7FFF, extended_detail::INTEGER_BIT);
    }
    // What an invalid operation gives.
    static constexpr Extended indefinite() noexcept {
        return from_parts(true, 0x7FFF, extended_detail::INTEGER_BIT | extended_detail::QUIET_BIT);
    }
    static constexpr Extended max() noexcept { return from_parts(false, 0x7FFE, ~std::uint64_t{0}); }
    static constexpr Extended min_normal() noexcept { return from_parts(false, 1, extended_detail::INTEGER_BIT); }
    static constexpr Extended denorm_min() noexcept { return from_parts(false, 0, 1); }

    // ------------------------------------------------------------ arithmetic

    friend constexpr Extended operator+(Extended a, Extended b) noexcept { return add(a, b, false); }
    friend constexpr Extended operator-(Extended a, Extended b) noexcept { return add(a, b, true); }
    friend constexpr Extended operator*(Extended a, Extended b) noexcept { return multiply(a, b); }
    friend constexpr Extended operator/(Extended a, Extended b) noexcept { return divide(a, b); }
    // Changes the sign of any encoding and raises nothing, as the x87's fchs.
    friend constexpr Extended operator-(Extended a) noexcept {
        a.sign_exponent_ = static_cast<std::uint16_t>(a.sign_exponent_ ^ 0x8000u);
        return a;
    }
    friend constexpr Extended operator+(Extended a) noexcept { return a; }

    constexpr Extended& operator+=(Extended b) noexcept { return *this = *this + b; }
    constexpr Extended& operator-=(Extended b) noexcept { return *this = *this - b; }
    constexpr Extended& operator*=(Extended b) noexcept { return *this = *this * b; }
    constexpr Extended& operator/=(Extended b) noexcept { return *this = *this / b; }

    // The square root, correctly rounded; correctly_rounded_sqrt(-0) is -0, and any other
    // negative value is an invalid operation.
    friend constexpr Extended correctly_rounded_sqrt(Extended a) noexcept { return square_root(a); }

    // ----------------------------------------------------------- comparisons
    // IEEE comparisons: a NaN (or an unsupported encoding) is unordered with
    // everything, -0 equals +0. They raise nothing.

    friend constexpr bool operator==(Extended a, Extended b) noexcept { return compare(a, b) == Order::Equal; }
    friend constexpr bool operator!=(Extended a, Extended b) noexcept { return compare(a, b) != Order::Equal; }
    friend constexpr bool operator<(Extended a, Extended b) noexcept { return compare(a, b) == Order::Less; }
    friend constexpr bool operator>(Extended a, Extended b) noexcept { return compare(a, b) == Order::Greater; }
    friend constexpr bool operator<=(Extended a, Extended b) noexcept {
        const Order o = compare(a, b);
        return o == Order::Less || o == Order::Equal;
    }
    friend constexpr bool operator>=(Extended a, Extended b) noexcept {
        const Order o = compare(a, b);
        return o == Order::Greater || o == Order::Equal;
    }
    // Whether a and b are unordered: either is a NaN or unsupported.
    friend constexpr bool unordered(Extended a, Extended b) noexcept { return compare(a, b) == Order::Unordered; }

    // ----------------------------------------------------------- conversions

    // Rounds to a Real as the x87 stores to single precision: to nearest,
    // ties to even, to float denormals and zero (underflow and inexact
    // raised, no fault); beyond the float range, an infinity with overflow
    // and inexact raised. A NaN keeps its sign and its leading fraction bits
    // and comes out quiet (a signaling one raises invalid); an unsupported
    // encoding is invalid and gives the float's indefinite NaN. The
    // denormal-operand flag is never raised here.
    friend constexpr float to_float(Extended a) noexcept { return a.round_to_float(); }

    // The integral value nearest a, ties to even, as the x87's frndint.
    friend constexpr Extended round_to_integral(Extended a) noexcept { return a.integral(false); }
    // The integral value toward zero from a (the sign of a zero result kept),
    // as frndint with rounding toward zero.
    friend constexpr Extended truncate(Extended a) noexcept { return a.integral(true); }

    // The nearest integer, ties to even, as the x87 stores to a 64-bit
    // integer: a NaN, an infinity, an unsupported encoding or a value that
    // rounds outside the int64 range gives INT64_MIN and raises invalid.
    friend constexpr std::int64_t to_int64(Extended a) noexcept { return a.round_to_int64(); }

    // As the x87's examine instruction sorts a value.
    friend constexpr ExtendedClass classify(Extended a) noexcept { return a.classification(); }

private:
    using Flags = std::uint16_t;
    using u128 = extended_detail::u128;
    using Operand = extended_detail::Operand;
    using Kind = extended_detail::Kind;
    static constexpr Flags INVALID = ExtendedStatus::INVALID, DENORMAL = ExtendedStatus::DENORMAL,
                           ZERO_DIVIDE = ExtendedStatus::ZERO_DIVIDE, OVERFLOW = ExtendedStatus::OVERFLOW,
                           UNDERFLOW = ExtendedStatus::UNDERFLOW, INEXACT = ExtendedStatus::INEXACT;

    static constexpr std::uint16_t pack_sign_exponent(bool sign, int biased) noexcept {
        return static_cast<std::uint16_t>((sign ? 0x8000u : 0u) | static_cast<unsigned>(biased));
    }
    static constexpr Extended make(bool sign, int biased, std::uint64_t sig) noexcept {
        Extended x;
        x.sign_exponent_ = pack_sign_exponent(sign, biased);
        x.significand_ = sig;
        return x;
    }
    static constexpr Extended zero(bool sign) noexcept { return make(sign, 0, 0); }
    constexpr Operand operand() const noexcept { return extended_detail::decode(sign_exponent_, significand_); }

    // Rounds sig * 2^(exp - 127), the integer bit of sig at bit 127, to the
    // format: to nearest, ties to even, gradual underflow, overflow to
    // infinity. A result is tiny, and underflows if it is inexact, when its
    // rounding to 64 bits with an unbounded exponent would lie below the
    // smallest normal: tininess after rounding, as the x87 detects it.
    [[gnu::always_inline]] static constexpr Extended round_pack(bool sign, std::int32_t exp, std::uint64_t hi,
                                                                std::uint64_t lo, Flags& flags) noexcept {
        const std::int32_t biased = exp + extended_detail::BIAS;
        if (biased >= 1 && biased < extended_detail::MAX_EXPONENT_FIELD) [[likely]] {
            if (lo != 0) flags |= INEXACT;
            // Up when lo is above one half, or at it with hi odd.
            const std::uint64_t rounded = hi + (lo > extended_detail::HALF - (hi & 1u) ? 1u : 0u);
            if (rounded != 0) [[likely]]
                return make(sign, biased, rounded);
        }
        return round_pack_edge(sign, biased, (static_cast<u128>(hi) << 64) | lo, flags);
    }
    static constexpr Extended round_pack(bool sign, std::int32_t exp, u128 sig, Flags& flags) noexcept {
        return round_pack(sign, exp, static_cast<std::uint64_t>(sig >> 64), static_cast<std::uint64_t>(sig), flags);
    }

    // round_pack where the result is tiny, overflows, or carries into the
    // next binade.
    [[gnu::noinline]] static constexpr Extended round_pack_edge(bool sign, std::int32_t biased, u128 sig,
                                                                Flags& flags) noexcept {
        using extended_detail::HALF;
        if (biased >= 1) {
            if (biased >= extended_detail::MAX_EXPONENT_FIELD) {
                flags |= OVERFLOW | INEXACT;
                return infinity(sign);
            }
            // All ones rounded up: the integer bit of the next binade.
            flags |= INEXACT;
            if (biased + 1 == extended_detail::MAX_EXPONENT_FIELD) {
                flags |= OVERFLOW;
                return infinity(sign);
            }
            return make(sign, biased + 1, extended_detail::INTEGER_BIT);
        }
        // Below the normal range: a denormal, or the smallest normal value if
        // the rounding carries into the integer bit.
        const bool carries_unbounded = biased == 0 && static_cast<std::uint64_t>(sig >> 64) == ~std::uint64_t{0} &&
                                       static_cast<std::uint64_t>(sig) >= HALF;
        const u128 s = extended_detail::shift_right_jam(sig, 1 - biased);
        auto hi = static_cast<std::uint64_t>(s >> 64);
        const auto lo = static_cast<std::uint64_t>(s);
        if (lo != 0) {
            flags |= INEXACT;
            if (!carries_unbounded) flags |= UNDERFLOW;
            if (lo > HALF || (lo == HALF && (hi & 1u) != 0)) ++hi;
        }
        return make(sign, (hi & extended_detail::INTEGER_BIT) != 0 ? 1 : 0, hi);
    }

    // An exact finite value (integer bit of sig set) packed into the format.
    static constexpr Extended pack_exact(bool sign, std::int32_t exp, std::uint64_t sig, Flags& flags) noexcept {
        return round_pack(sign, exp, static_cast<u128>(sig) << 64, flags);
    }

    static constexpr Extended quiet(const Operand& nan) noexcept {
        return make(nan.sign, extended_detail::MAX_EXPONENT_FIELD, nan.sig | extended_detail::QUIET_BIT);
    }

    // The result of an operation with a NaN or an unsupported operand: an
    // unsupported encoding is invalid; a signaling NaN raises invalid; of two
    // NaNs, the one with the larger significand (the positive one if they
    // are equal) comes out, quiet.
    static constexpr Extended propagate(const Operand& x, const Operand& y, Flags& flags) noexcept {
        if (x.kind == Kind::Unsupported || y.kind == Kind::Unsupported) {
            flags |= INVALID;
            return indefinite();
        }
        if (x.kind == Kind::SignalingNaN || y.kind == Kind::SignalingNaN) flags |= INVALID;
        const bool x_nan = extended_detail::is_nan_or_unsupported(x.kind);
        const bool y_nan = extended_detail::is_nan_or_unsupported(y.kind);
        if (x_nan && y_nan) {
            if (x.sig == y.sig)
                return make(x.sign && y.sign, extended_detail::MAX_EXPONENT_FIELD, x.sig | extended_detail::QUIET_BIT);
            return quiet(x.sig > y.sig ? x : y);
        }
        return quiet(x_nan ? x : y);
    }

    // Whether both are normal encodings (exponent field neither 0 nor all
    // ones, integer bit set): the operations' common case.
    static constexpr bool both_normal(Extended a, Extended b) noexcept {
        const unsigned ea = a.biased_exponent(), eb = b.biased_exponent();
        return ea - 1u < 0x7FFEu && eb - 1u < 0x7FFEu && ((a.significand_ & b.significand_) >> 63) != 0;
    }
    constexpr std::int32_t exponent() const noexcept { return biased_exponent() - extended_detail::BIAS; }

    // Each operation: normal operands inline, the rest out of line.
    static constexpr Extended add(Extended a, Extended b, bool subtract) noexcept {
        if (!both_normal(a, b)) [[unlikely]]
            return add_special(a, b, subtract);
        Flags flags = 0;
        const Extended r = add_finite(a.negative(), a.exponent(), a.significand_, b.negative() != subtract,
                                      b.exponent(), b.significand_, flags);
        ExtendedStatus::raise(flags);
        return r;
    }

    [[gnu::noinline]] static constexpr Extended add_special(Extended a, Extended b, bool subtract) noexcept {
        Flags flags = 0;
        const Extended r = add_operands(a.operand(), b.operand(), subtract, flags);
        ExtendedStatus::raise(flags);
        return r;
    }

    static constexpr Extended add_operands(const Operand& x, Operand y, bool subtract, Flags& flags) noexcept {
        if (extended_detail::is_nan_or_unsupported(x.kind) || extended_detail::is_nan_or_unsupported(y.kind))
            return propagate(x, y, flags);
        y.sign = y.sign != subtract;
        if (x.kind == Kind::Infinity || y.kind == Kind::Infinity) {
            if (x.kind == Kind::Infinity && y.kind == Kind::Infinity) {
                if (x.sign != y.sign) {
                    flags |= INVALID;
                    return indefinite();
                }
                return infinity(x.sign);
            }
            if (x.denormal || y.denormal) flags |= DENORMAL;
            return infinity(x.kind == Kind::Infinity ? x.sign : y.sign);
        }
        if (x.denormal || y.denormal) flags |= DENORMAL;
        if (x.kind == Kind::Zero) {
            if (y.kind == Kind::Zero) return zero(x.sign && y.sign);
            return pack_exact(y.sign, y.exp, y.sig, flags);
        }
        if (y.kind == Kind::Zero) return pack_exact(x.sign, x.exp, x.sig, flags);
        return add_finite(x.sign, x.exp, x.sig, y.sign, y.exp, y.sig, flags);
    }

    // The sum of two finite non-zero values sig * 2^(exp - 63), integer bits set.
    [[gnu::always_inline]] static constexpr Extended add_finite(bool xs, std::int32_t xe, std::uint64_t xm, bool ys,
                                                                std::int32_t ye, std::uint64_t ym,
                                                                Flags& flags) noexcept {
        // The operand of larger magnitude first.
        if (xe < ye || (xe == ye && xm < ym)) {
            std::swap(xs, ys);
            std::swap(xe, ye);
            std::swap(xm, ym);
        }
        const int shift = xe - ye;
        const std::uint64_t big = xm, small = ym;
        // In two 64-bit words: the larger with its integer bit at bit 126 (a
        // bit of headroom above), the smaller aligned to it, exactly when the
        // exponents are at most 63 apart, else with the bits shifted out
        // OR-ed into the lowest.
        const std::uint64_t big_hi = big >> 1, big_lo = big << 63;
        std::uint64_t small_hi = 0, small_lo = 0;
        if (shift <= 63) [[likely]] {
            small_hi = (small >> shift) >> 1;
            small_lo = small << (63 - shift);
        } else if (shift < 127) {
            const int right = shift - 63;  // 1 ... 63
            small_lo = (small >> right) | ((small << (64 - right)) != 0 ? 1u : 0u);
        } else {
            small_lo = 1;
        }
        std::uint64_t hi = 0, lo = 0;
        if (xs == ys) {
            lo = big_lo + small_lo;
            hi = big_hi + small_hi + (lo < big_lo ? 1u : 0u);
        } else {  // never negative
            lo = big_lo - small_lo;
            hi = big_hi - small_hi - (big_lo < small_lo ? 1u : 0u);
        }
        if ((hi | lo) == 0) return zero(false);  // x - x is +0 when rounding to nearest
        // Normalised: the integer bit at bit 127 of hi:lo.
        int lz = 0;
        if (hi != 0) [[likely]] {
            lz = std::countl_zero(hi);
            if (lz != 0) {
                hi = (hi << lz) | (lo >> (64 - lz));
                lo <<= lz;
            }
        } else {
            lz = 64 + std::countl_zero(lo);
            hi = lo << (lz - 64);
            lo = 0;
        }
        return round_pack(xs, xe + 1 - lz, hi, lo, flags);
    }

    static constexpr Extended multiply(Extended a, Extended b) noexcept {
        if (!both_normal(a, b)) [[unlikely]]
            return multiply_special(a, b);
        Flags flags = 0;
        const Extended r = multiply_finite(a.negative() != b.negative(), a.exponent() + b.exponent(), a.significand_,
                                           b.significand_, flags);
        ExtendedStatus::raise(flags);
        return r;
    }

    [[gnu::noinline]] static constexpr Extended multiply_special(Extended a, Extended b) noexcept {
        Flags flags = 0;
        const Extended r = multiply_operands(a.operand(), b.operand(), flags);
        ExtendedStatus::raise(flags);
        return r;
    }

    [[gnu::always_inline]] static constexpr Extended multiply_finite(bool sign, std::int32_t exp, std::uint64_t xm,
                                                                     std::uint64_t ym, Flags& flags) noexcept {
        const u128 product = static_cast<u128>(xm) * ym;
        std::uint64_t hi = static_cast<std::uint64_t>(product >> 64), lo = static_cast<std::uint64_t>(product);
        const auto top = static_cast<int>(hi >> 63);  // the product is in [1, 4)
        if (top == 0) {
            hi = (hi << 1) | (lo >> 63);
            lo <<= 1;
        }
        return round_pack(sign, exp + top, hi, lo, flags);
    }

    static constexpr Extended multiply_operands(const Operand& x, const Operand& y, Flags& flags) noexcept {
        if (extended_detail::is_nan_or_unsupported(x.kind) || extended_detail::is_nan_or_unsupported(y.kind))
            return propagate(x, y, flags);
        const bool sign = x.sign != y.sign;
        if (x.kind == Kind::Infinity || y.kind == Kind::Infinity) {
            if (x.kind == Kind::Zero || y.kind == Kind::Zero) {
                flags |= INVALID;
                return indefinite();
            }
            if (x.denormal || y.denormal) flags |= DENORMAL;
            return infinity(sign);
        }
        if (x.denormal || y.denormal) flags |= DENORMAL;
        if (x.kind == Kind::Zero || y.kind == Kind::Zero) return zero(sign);
        return multiply_finite(sign, x.exp + y.exp, x.sig, y.sig, flags);
    }

    static constexpr Extended divide(Extended a, Extended b) noexcept {
        if (!both_normal(a, b)) [[unlikely]]
            return divide_special(a, b);
        Flags flags = 0;
        const Extended r = divide_finite(a.negative() != b.negative(), a.exponent() - b.exponent(), a.significand_,
                                         b.significand_, flags);
        ExtendedStatus::raise(flags);
        return r;
    }

    [[gnu::noinline]] static constexpr Extended divide_special(Extended a, Extended b) noexcept {
        Flags flags = 0;
        const Extended r = divide_operands(a.operand(), b.operand(), flags);
        ExtendedStatus::raise(flags);
        return r;
    }

    static constexpr Extended divide_operands(const Operand& x, const Operand& y, Flags& flags) noexcept {
        if (extended_detail::is_nan_or_unsupported(x.kind) || extended_detail::is_nan_or_unsupported(y.kind))
            return propagate(x, y, flags);
        const bool sign = x.sign != y.sign;
        if (x.kind == Kind::Infinity) {
            if (y.kind == Kind::Infinity) {
                flags |= INVALID;
                return indefinite();
            }
            if (y.denormal) flags |= DENORMAL;
            return infinity(sign);
        }
        if (y.kind == Kind::Infinity) {
            if (x.denormal) flags |= DENORMAL;
            return zero(sign);
        }
        if (y.kind == Kind::Zero) {
            // Division by zero takes precedence over a denormal dividend.
            flags |= x.kind == Kind::Zero ? INVALID : ZERO_DIVIDE;
            return x.kind == Kind::Zero ? indefinite() : infinity(sign);
        }
        if (x.denormal || y.denormal) flags |= DENORMAL;
        if (x.kind == Kind::Zero) return zero(sign);
        return divide_finite(sign, x.exp - y.exp, x.sig, y.sig, flags);
    }

    // xm / ym * 2^exp, integer bits set: the quotient lies in (1/2, 2). One
    // 64-bit quotient digit by long division; its remainder r tells the
    // rest: above one half of a step when r > ym - r, inexact unless 0 (the
    // quotient of two 64-bit significands is never exactly halfway).
    [[gnu::always_inline]] static constexpr Extended divide_finite(bool sign, std::int32_t exp, std::uint64_t xm,
                                                                   std::uint64_t ym, Flags& flags) noexcept {
        const bool above = xm >= ym;
        const u128 n = static_cast<u128>(above ? xm - ym : xm) << 64;
        const auto q = static_cast<std::uint64_t>(n / ym);
        const auto r = static_cast<std::uint64_t>(n - static_cast<u128>(q) * ym);
        if (above) {  // 1.q: the integer bit at bit 127 once shifted right by one
            return round_pack(sign, exp, extended_detail::INTEGER_BIT | (q >> 1), (q << 63) | (r != 0 ? 1u : 0u),
                              flags);
        }
        const std::uint64_t rest = r == 0 ? 0 : r > ym - r ? extended_detail::HALF | 1u : 1u;
        return round_pack(sign, exp - 1, q, rest, flags);
    }

    // floor(sqrt(n)) for n in [2^126, 2^128).
    static constexpr std::uint64_t integer_sqrt(u128 n) noexcept {
        if (std::is_constant_evaluated()) {
            // One bit at a time.
            u128 remainder = n;
            u128 root = 0;
            u128 bit = static_cast<u128>(1) << 126;
            while (bit != 0) {
                if (remainder >= root + bit) {
                    remainder -= root + bit;
                    root = (root >> 1) + bit;
                } else {
                    root >>= 1;
                }
                bit >>= 2;
            }
            return static_cast<std::uint64_t>(root);
        }
        // An estimate from the double square root of the high half, good to
        // about 2^-51; one Newton step, with the double reciprocal of twice
        // the estimate, brings it within one of the root; exact integer
        // arithmetic settles it. The result does not depend on the double
        // arithmetic's rounding.
        // (Conversions go through signed integers, which need no branches.)
        const auto half_high = static_cast<std::int64_t>(n >> 65);                 // in [2^61, 2^63)
        const double root_high = std::sqrt(static_cast<double>(half_high) * 2.0);  // in [2^31, 2^32)
        const double half_estimate = root_high * 2147483648.0;                     // in [2^62, 2^63]
        const double inverse = 0.25 / half_estimate;
        std::uint64_t r = half_estimate >= 0x1p63
                              ? ~std::uint64_t{0}
                              : static_cast<std::uint64_t>(static_cast<std::int64_t>(half_estimate)) << 1;
        if (r < extended_detail::INTEGER_BIT) r = extended_detail::INTEGER_BIT;
        // r + (n - r^2) / 2r, the difference being below 2^80 in magnitude.
        const auto difference = static_cast<extended_detail::i128>(n - static_cast<u128>(r) * r);
        const auto scaled = static_cast<std::int64_t>(difference >> 24);
        const auto adjust = static_cast<std::int64_t>(static_cast<double>(scaled) * 16777216.0 * inverse);
        if (adjust >= 0) {
            const auto up = static_cast<std::uint64_t>(adjust);
            r = up > ~r ? ~std::uint64_t{0} : r + up;
        } else {
            const std::uint64_t down = 0u - static_cast<std::uint64_t>(adjust);
            r = r - extended_detail::INTEGER_BIT < down ? extended_detail::INTEGER_BIT : r - down;
        }
        // Exact, within [2^63, 2^64) where the root lies: r^2 <= n < (r + 1)^2.
        // One step each way does it; the loops are there for certainty.
        if (static_cast<u128>(r) * r > n) --r;
        if (r != ~std::uint64_t{0} && static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
        while (static_cast<u128>(r) * r > n) --r;
        while (r != ~std::uint64_t{0} && static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
        return r;
    }

    static constexpr Extended square_root(Extended a) noexcept {
        const Operand x = a.operand();
        Flags flags = 0;
        Extended r;
        if (x.kind == Kind::Unsupported) {
            flags |= INVALID;
            r = indefinite();
        } else if (x.kind == Kind::QuietNaN || x.kind == Kind::SignalingNaN) {
            if (x.kind == Kind::SignalingNaN) flags |= INVALID;
            r = quiet(x);
        } else if (x.kind == Kind::Zero) {
            r = zero(x.sign);
        } else if (x.sign) {
            flags |= INVALID;
            r = indefinite();
        } else if (x.kind == Kind::Infinity) {
            r = infinity(false);
        } else {
            if (x.denormal) flags |= DENORMAL;
            // sig * 2^(exp - 63) = n * 2^(2k), n in [2^126, 2^128).
            const bool odd = ((x.exp - 63 - 64) & 1) != 0;
            const u128 n = static_cast<u128>(x.sig) << (odd ? 63 : 64);
            const int half_exponent = (x.exp - 63 - (odd ? 63 : 64)) / 2;
            const std::uint64_t root = integer_sqrt(n);
            const u128 remainder = n - static_cast<u128>(root) * root;  // at most 2 * root
            // The root is never halfway between two steps: up when the
            // remainder exceeds root (n > (root + 1/2)^2), inexact unless 0.
            u128 sig = static_cast<u128>(root) << 64;
            if (remainder > root)
                sig |= static_cast<u128>(3) << 62;
            else if (remainder != 0)
                sig |= 1u;
            r = round_pack(false, half_exponent + 63, sig, flags);
        }
        ExtendedStatus::raise(flags);
        return r;
    }

    enum class Order : std::uint8_t { Less, Equal, Greater, Unordered };

    static constexpr Order compare(Extended a, Extended b) noexcept {
        if (both_normal(a, b)) [[likely]] {
            const bool negative = a.negative();
            if (negative != b.negative()) return negative ? Order::Less : Order::Greater;
            const unsigned ea = a.biased_exponent(), eb = b.biased_exponent();
            if (ea == eb && a.significand_ == b.significand_) return Order::Equal;
            const bool below = ea < eb || (ea == eb && a.significand_ < b.significand_);  // in magnitude
            return below != negative ? Order::Less : Order::Greater;
        }
        return compare_special(a, b);
    }

    static constexpr Order compare_special(Extended a, Extended b) noexcept {
        const Operand x = a.operand();
        const Operand y = b.operand();
        if (extended_detail::is_nan_or_unsupported(x.kind) || extended_detail::is_nan_or_unsupported(y.kind))
            return Order::Unordered;
        if (x.kind == Kind::Zero && y.kind == Kind::Zero) return Order::Equal;
        // Magnitudes as (class, exponent, significand), zero lowest.
        const auto magnitude_order = [](const Operand& p, const Operand& q) {
            const int pc = p.kind == Kind::Zero ? 0 : p.kind == Kind::Finite ? 1 : 2;
            const int qc = q.kind == Kind::Zero ? 0 : q.kind == Kind::Finite ? 1 : 2;
            if (pc != qc) return pc < qc ? -1 : 1;
            if (pc != 1) return 0;
            if (p.exp != q.exp) return p.exp < q.exp ? -1 : 1;
            if (p.sig != q.sig) return p.sig < q.sig ? -1 : 1;
            return 0;
        };
        const bool x_negative = x.sign && x.kind != Kind::Zero;
        const bool y_negative = y.sign && y.kind != Kind::Zero;
        if (x_negative != y_negative) return x_negative ? Order::Less : Order::Greater;
        int m = magnitude_order(x, y);
        if (x_negative) m = -m;
        return m < 0 ? Order::Less : m > 0 ? Order::Greater : Order::Equal;
    }

    static constexpr Extended from_float(float value) noexcept {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        const bool sign = (bits >> 31) != 0;
        const unsigned e = (bits >> 23) & 0xFFu;
        const std::uint64_t fraction = bits & 0x7FFFFFu;
        if (e == 0xFF) {
            if (fraction == 0) return infinity(sign);
            if ((fraction & 0x400000u) == 0) ExtendedStatus::raise(INVALID);
            return make(sign, extended_detail::MAX_EXPONENT_FIELD,
                        extended_detail::INTEGER_BIT | extended_detail::QUIET_BIT | (fraction << 40));
        }
        if (e == 0) {
            if (fraction == 0) return zero(sign);
            ExtendedStatus::raise(DENORMAL);
            const int lz = std::countl_zero(fraction);
            return make(sign, extended_detail::BIAS - 86 - lz, fraction << lz);
        }
        return make(sign, static_cast<int>(e) - 127 + extended_detail::BIAS, (fraction | 0x800000u) << 40);
    }

    constexpr float round_to_float() const noexcept {
        const Operand x = operand();
        const std::uint32_t sign = x.sign ? 0x80000000u : 0u;
        Flags flags = 0;
        std::uint32_t bits = 0;
        switch (x.kind) {
            case Kind::Unsupported:
                flags = INVALID;
                bits = 0xFFC00000u;
                break;
            case Kind::SignalingNaN:
            case Kind::QuietNaN:
                if (x.kind == Kind::SignalingNaN) flags = INVALID;
                bits = sign | 0x7FC00000u | static_cast<std::uint32_t>((x.sig >> 40) & 0x7FFFFFu);
                break;
            case Kind::Infinity: bits = sign | 0x7F800000u; break;
            case Kind::Zero: bits = sign; break;
            case Kind::Finite: bits = sign | round_float_magnitude(x.exp, x.sig, flags); break;
        }
        ExtendedStatus::raise(flags);
        return std::bit_cast<float>(bits);
    }

    // The float encoding (without sign) of sig * 2^(exp - 63).
    static constexpr std::uint32_t round_float_magnitude(std::int32_t exp, std::uint64_t sig, Flags& flags) noexcept {
        constexpr std::uint64_t HALF_40 = std::uint64_t{1} << 39;
        std::int32_t biased = exp + 127;
        if (biased >= 0xFF) {
            flags |= OVERFLOW | INEXACT;
            return 0x7F800000u;
        }
        if (biased >= 1) {
            std::uint64_t hi = sig >> 40;
            const std::uint64_t lo = sig & ((std::uint64_t{1} << 40) - 1);
            if (lo != 0) {
                flags |= INEXACT;
                if (lo > HALF_40 || (lo == HALF_40 && (hi & 1u) != 0)) {
                    if (++hi == (std::uint64_t{1} << 24)) {
                        hi >>= 1;
                        if (++biased == 0xFF) {
                            flags |= OVERFLOW;
                            return 0x7F800000u;
                        }
                    }
                }
            }
            return (static_cast<std::uint32_t>(biased) << 23) | static_cast<std::uint32_t>(hi & 0x7FFFFFu);
        }
        // A float denormal (or the smallest normal float after rounding).
        // Tiny unless the rounding to 24 bits with unbounded exponent reaches
        // 2^-126, as the x87 tells it.
        const bool carries_unbounded =
            biased == 0 && (sig >> 40) == 0xFFFFFFu && (sig & ((std::uint64_t{1} << 40) - 1)) >= HALF_40;
        const u128 wide = extended_detail::shift_right_jam(static_cast<u128>(sig) << 64, 41 - biased);
        auto hi = static_cast<std::uint64_t>(wide >> 64);
        const auto lo = static_cast<std::uint64_t>(wide);
        if (lo != 0) {
            flags |= INEXACT;
            if (!carries_unbounded) flags |= UNDERFLOW;
            if (lo > extended_detail::HALF || (lo == extended_detail::HALF && (hi & 1u) != 0)) ++hi;
        }
        return static_cast<std::uint32_t>(hi);  // 0x800000 is the smallest normal float
    }

    constexpr Extended integral(bool toward_zero) const noexcept {
        const Operand x = operand();
        Flags flags = 0;
        Extended r = *this;
        switch (x.kind) {
            case Kind::Unsupported:
                flags = INVALID;
                r = indefinite();
                break;
            case Kind::SignalingNaN:
                flags = INVALID;
                r = quiet(x);
                break;
            case Kind::QuietNaN:
            case Kind::Infinity:
            case Kind::Zero: break;
            case Kind::Finite: r = integral_finite(x, toward_zero, flags); break;
        }
        ExtendedStatus::raise(flags);
        return r;
    }

    static constexpr Extended integral_finite(const Operand& x, bool toward_zero, Flags& flags) noexcept {
        if (x.denormal) flags |= DENORMAL;
        if (x.exp >= 63) return make(x.sign, x.exp + extended_detail::BIAS, x.sig);
        if (x.exp < 0) {
            flags |= INEXACT;
            // Below one: to nearest, one if above one half, else zero.
            if (!toward_zero && x.exp == -1 && x.sig > extended_detail::HALF)
                return make(x.sign, extended_detail::BIAS, extended_detail::INTEGER_BIT);
            return zero(x.sign);
        }
        const int fraction_bits = 63 - x.exp;  // 1 ... 63
        const std::uint64_t mask = (std::uint64_t{1} << fraction_bits) - 1;
        const std::uint64_t fraction = x.sig & mask;
        std::uint64_t whole = x.sig & ~mask;
        if (fraction == 0) return make(x.sign, x.exp + extended_detail::BIAS, x.sig);
        flags |= INEXACT;
        const std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
        const std::uint64_t unit = std::uint64_t{1} << fraction_bits;
        if (!toward_zero && (fraction > half || (fraction == half && (whole & unit) != 0))) {
            whole += unit;
            if (whole == 0) return make(x.sign, x.exp + 1 + extended_detail::BIAS, extended_detail::INTEGER_BIT);
        }
        return make(x.sign, x.exp + extended_detail::BIAS, whole);
    }

    constexpr std::int64_t round_to_int64() const noexcept {
        constexpr std::int64_t INDEFINITE = static_cast<std::int64_t>(-0x7FFFFFFFFFFFFFFF - 1);
        const Operand x = operand();
        Flags flags = 0;
        std::int64_t result = 0;
        if (x.kind == Kind::Zero) {
            result = 0;
        } else if (x.kind != Kind::Finite || x.exp > 63) {
            flags = INVALID;
            result = INDEFINITE;
        } else {
            std::uint64_t magnitude = 0;
            if (x.exp == 63) {
                magnitude = x.sig;
            } else if (x.exp < -1) {
                flags = INEXACT;  // below one half
            } else {
                const int fraction_bits = 63 - x.exp;  // 1 ... 64
                magnitude = fraction_bits == 64 ? 0 : x.sig >> fraction_bits;
                const std::uint64_t fraction =
                    fraction_bits == 64 ? x.sig : x.sig & ((std::uint64_t{1} << fraction_bits) - 1);
                const std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
                if (fraction != 0) {
                    flags = INEXACT;
                    if (fraction > half || (fraction == half && (magnitude & 1u) != 0)) ++magnitude;
                }
            }
            const std::uint64_t limit = x.sign ? extended_detail::INTEGER_BIT : extended_detail::INTEGER_BIT - 1;
            if (magnitude > limit) {
                flags = INVALID;
                result = INDEFINITE;
            } else {
                result = x.sign ? static_cast<std::int64_t>(0u - magnitude) : static_cast<std::int64_t>(magnitude);
            }
        }
        ExtendedStatus::raise(flags);
        return result;
    }

    constexpr ExtendedClass classification() const noexcept {
        const int e = biased_exponent();
        const bool integer = (significand_ & extended_detail::INTEGER_BIT) != 0;
        if (e == extended_detail::MAX_EXPONENT_FIELD) {
            if (!integer) return ExtendedClass::Unsupported;
            return (significand_ << 1) == 0 ? ExtendedClass::Infinity : ExtendedClass::NaN;
        }
        if (e == 0) return significand_ == 0 ? ExtendedClass::Zero : ExtendedClass::Denormal;
        return integer ? ExtendedClass::Normal : ExtendedClass::Unsupported;
    }

    std::uint64_t significand_ = 0;
    std::uint16_t sign_exponent_ = 0;
};

static_assert(std::is_trivially_copyable_v<Extended> && sizeof(Extended) <= 16);

}  // namespace magstation

// The format's limits, as those of the x87's long double.
template <>
class std::numeric_limits<magstation::Extended> {
    using X = magstation::Extended;

public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr bool has_signaling_NaN = true;
    static constexpr bool is_iec559 = false;
    static constexpr bool is_bounded = true;
    static constexpr bool is_modulo = false;
    static constexpr int radix = 2;
    static constexpr int digits = 64;
    static constexpr int digits10 = 18;
    static constexpr int max_digits10 = 21;
    static constexpr int min_exponent = -16381;
    static constexpr int min_exponent10 = -4931;
    static constexpr int max_exponent = 16384;
    static constexpr int max_exponent10 = 4932;
    static constexpr std::float_round_style round_style = std::round_to_nearest;

    static constexpr X min() noexcept { return X::min_normal(); }
    static constexpr X max() noexcept { return X::max(); }
    static constexpr X lowest() noexcept { return -X::max(); }
    static constexpr X epsilon() noexcept { return X::from_parts(false, 16383 - 63, 0x8000000000000000u); }
    static constexpr X round_error() noexcept { return X::from_parts(false, 16383 - 1, 0x8000000000000000u); }
    static constexpr X infinity() noexcept { return X::infinity(); }
    static constexpr X quiet_NaN() noexcept { return X::from_parts(false, 0x7FFF, 0xC000000000000000u); }
    static constexpr X signaling_NaN() noexcept { return X::from_parts(false, 0x7FFF, 0xA000000000000000u); }
    static constexpr X denorm_min() noexcept { return X::denorm_min(); }
};
