// BigBall: balls whose mids have any number of bits, for the values that
// DoubleBall cannot decide. The interface and its rules are DoubleBall's
// (ball.hpp); only the bounds' argument differs.
//
// A mid is a sign, an exponent e (int64) and a mantissa M of n 64-bit limbs
// whose top bit is set (or all zero, for 0): the value (-1)^s M 2^e. A
// context's precision is n limbs (its bits rounded up to a multiple of 64);
// an operation's result has the larger of its operands' precisions. A
// radius is a Magnitude: a 32-bit mantissa and an int64 exponent, so that
// radii far below any double (2^-4000) neither underflow nor need a mid.
// Limbs are held inline up to six, so that nothing up to 256 bits (the
// operations, the kernels, binary32_bits) uses the heap; beyond, they are
// allocated (and std::bad_alloc may come out of any operation).
//
// Why the bounds hold. Every mid operation is done exactly on the integers
// and then truncated to n limbs: the exact result of two mids, or of a
// mid's root, lies within the truncation's error of the new mid, and that
// error is less than one unit of the new mid's last bit, 2^e. Each
// operation reports that error as 2^e where it dropped a nonzero bit and as
// 0 where it dropped none (its result then exact):
//   - a sum aligns its operands in n + 2 limbs, the larger's top limb
//     below a free limb for the carry; the smaller's bits below them are
//     dropped, an error below one unit of the buffer (2^base), or below
//     2^top of the smaller when it lies entirely below (beside the
//     truncation's own error);
//   - a product forms the exact 2n-limb product;
//   - a quotient is the integer quotient of the dividend shifted left by
//     enough limbs that it has more than n limbs (Knuth's long division on
//     32-bit digits), exact when the remainder and the dropped bits are 0;
//   - a square root s is found by Newton's iteration (one limb further,
//     then rounded to nearest, so that a root that fits is found exactly),
//     which needs no analysis: its error is bounded afterwards by
//     |a - s^2| / s (as |sqrt(a) - s| = |a - s^2| / (sqrt(a) + s)), with
//     s^2 truncated to n + 2 limbs, its error added, and a - s^2 then
//     exact (the two agree in all but their last few bits); 0 when all of
//     these are 0.
// The operands' radii carry through as for DoubleBall: ar + br for a sum;
// |am| br + |bm| ar + ar br for a product; ar / room + (|q| + error)(br /
// room) for a quotient, room = |bm| - br > 0 (the divisor's ball must not
// hold 0) and |am / bm| <= |q| + error; ar / (s - error) for a root, which
// is at most ar / sqrt(am). Every |mid| in them is taken as an upper bound
// (its top 32 bits plus one unit) or, for a divisor, a lower bound (its top
// 32 bits). Magnitudes are added, multiplied and divided with integers and
// rounded upward (subtractions, for lower bounds, downward), so each
// radius is at least its formula's exact value. Nothing underflows: every
// exponent is an int64, and an exponent beyond +-2^50 (a mid's or a
// radius's) makes the ball unknown, which is always a correct answer.
#pragma once

#include "dated/ball.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace magstation::dated {

// A radius: man 2^exp, man 0 (for 0) or in [2^31, 2^32); an exp beyond
// big_detail::EXPONENT_LIMIT is infinite.
struct Magnitude {
    std::uint64_t man = 0;
    std::int64_t exp = 0;
};

namespace big_detail {

inline constexpr std::int64_t EXPONENT_LIMIT = std::int64_t{1} << 50;
inline constexpr Magnitude INFINITE{std::uint64_t{1} << 31, EXPONENT_LIMIT + 1};

constexpr bool finite(Magnitude m) noexcept { return m.exp <= EXPONENT_LIMIT; }
constexpr bool is_zero(Magnitude m) noexcept { return m.man == 0; }
// m 2^e, rounded up (down) to a Magnitude.
Magnitude up(std::uint64_t m, std::int64_t e) noexcept;
Magnitude down(std::uint64_t m, std::int64_t e) noexcept;
constexpr Magnitude power_of_two(std::int64_t e) noexcept { return {std::uint64_t{1} << 31, e - 31}; }
// Upward a + b, a b, a / b (b > 0); downward max(a - b, 0).
Magnitude add(Magnitude a, Magnitude b) noexcept;
Magnitude multiply(Magnitude a, Magnitude b) noexcept;
Magnitude divide(Magnitude a, Magnitude b) noexcept;
Magnitude subtract_down(Magnitude a, Magnitude b) noexcept;
// a < b, exactly.
bool less(Magnitude a, Magnitude b) noexcept;
// A Magnitude at least |v|, for a finite double.
Magnitude of_double(double v) noexcept;

// Limbs, inline up to six (256 bits and the two limbs more of a root's
// working), on the heap beyond.
class Limbs {
public:
    static constexpr std::size_t INLINE = 6;

    Limbs() noexcept = default;
    explicit Limbs(std::size_t n);  // zeros
    Limbs(const Limbs& other);
    Limbs(Limbs&& other) noexcept;
    Limbs& operator=(const Limbs& other);
    Limbs& operator=(Limbs&& other) noexcept;
    ~Limbs() { delete[] heap_; }

    std::size_t size() const noexcept { return size_; }
    std::uint64_t* data() noexcept { return heap_ != nullptr ? heap_ : inline_; }
    const std::uint64_t* data() const noexcept { return heap_ != nullptr ? heap_ : inline_; }

private:
    std::size_t size_ = 0;
    std::uint64_t inline_[INLINE] = {};
    std::uint64_t* heap_ = nullptr;
};

struct Core;

}  // namespace big_detail

class BigBall {
public:
    // An exact 0 (of no precision: operations give it theirs).
    BigBall() noexcept = default;

    bool unknown() const noexcept { return unknown_; }
    bool negative() const noexcept { return negative_; }
    // The mid is (-1)^negative * limbs * 2^exponent (limbs little-endian).
    std::int64_t exponent() const noexcept { return exponent_; }
    std::span<const std::uint64_t> limbs() const noexcept { return {limbs_.data(), limbs_.size()}; }
    bool mid_is_zero() const noexcept { return limbs_.size() == 0 || limbs_.data()[limbs_.size() - 1] == 0; }
    const Magnitude& radius() const noexcept { return radius_; }

    // A ball from its parts (for tests): limbs, of which the top one's top
    // bit is set unless all are 0.
    static BigBall from_parts(bool negative, std::int64_t exponent, std::span<const std::uint64_t> limbs,
                              Magnitude radius);

private:
    friend struct big_detail::Core;

    big_detail::Limbs limbs_;
    std::int64_t exponent_ = 0;
    Magnitude radius_;
    bool negative_ = false;
    bool unknown_ = false;
};

struct BigContext {
    using Ball = BigBall;
    unsigned bits = 128;  // precision of the mids: a multiple of 64

    std::size_t limbs() const noexcept { return bits <= 64 ? 1 : (bits + 63) / 64; }
    Ball exact(double v) const;
    Ball integer(std::int64_t n) const;
    Ball decimal(magstation::detail::Decimal d) const;
    // Computed once for each precision and thread.
    Ball pi() const;
    Ball unknown() const;
};

namespace big_detail {

// The mid operations and the pieces of the radii; the operations
// themselves (below) are templates only for the planted faults.
struct Core {
    static BigBall unknown();
    static BigBall zero(std::size_t limbs);
    // The integer buf[0..len) (little-endian limbs) times 2^exp, with a
    // sign, truncated to n limbs: an exact ball, and error 2^e (e its last
    // bit's exponent) when a nonzero bit was dropped, 0 otherwise.
    static BigBall pack(const std::uint64_t* buf, std::size_t len, std::int64_t exp, bool negative, std::size_t n,
                        Magnitude& error);
    // The mids' exact result truncated to the larger precision (or `limbs`
    // for a root), and its error (0 when exact).
    static BigBall add_mids(const BigBall& a, const BigBall& b, bool subtract, Magnitude& error);
    static BigBall multiply_mids(const BigBall& a, const BigBall& b, Magnitude& error);
    static BigBall divide_mids(const BigBall& a, const BigBall& b, Magnitude& error);  // b's mid not 0
    static BigBall root_mid(const BigBall& a, std::size_t limbs, Magnitude& error);    // a's mid > 0
    // Bounds on |mid|: at least, at most.
    static Magnitude upper(const BigBall& a) noexcept;
    static Magnitude lower(const BigBall& a) noexcept;
    // The sign of |mid| - m, exactly.
    static int compare(const BigBall& a, Magnitude m) noexcept;
    static std::size_t precision(const BigBall& a) noexcept { return a.limbs_.size(); }
    // The ball with its radius set; unknown when it is infinite.
    static BigBall with_radius(BigBall a, Magnitude r) noexcept;
    static BigBall negated(BigBall a) noexcept;
    // a 2^k, mid and radius, exactly.
    static BigBall scaled(BigBall a, std::int64_t k) noexcept;
    // The mid alone, exact.
    static BigBall mid(BigBall a) noexcept { return with_radius(std::move(a), Magnitude{}); }
    // a at `limbs` limbs (its mid truncated, the error added to its radius).
    static BigBall rounded(const BigBall& a, std::size_t limbs);
};

constexpr Magnitude halved(Magnitude m) noexcept { return m.man == 0 ? m : Magnitude{m.man, m.exp - 1}; }

template <BallPlant P>
Magnitude rounding(Magnitude error) noexcept {
    return P == BallPlant::HalvedRounding ? halved(error) : error;
}

template <BallPlant P>
BigBall sum(const BigBall& a, const BigBall& b, bool subtract) {
    if (a.unknown() || b.unknown()) return Core::unknown();
    Magnitude error;
    BigBall r = Core::add_mids(a, b, subtract, error);
    const Magnitude carried = P == BallPlant::SumDropsRadius ? a.radius() : add(a.radius(), b.radius());
    return Core::with_radius(std::move(r), add(carried, rounding<P>(error)));
}

template <BallPlant P>
BigBall product(const BigBall& a, const BigBall& b) {
    if (a.unknown() || b.unknown()) return Core::unknown();
    const std::size_t limbs = Core::precision(a) > Core::precision(b) ? Core::precision(a) : Core::precision(b);
    if ((a.mid_is_zero() && is_zero(a.radius())) || (b.mid_is_zero() && is_zero(b.radius()))) return Core::zero(limbs);
    Magnitude error;
    BigBall r = Core::multiply_mids(a, b, error);
    const Magnitude cross = P == BallPlant::ProductDropsCrossTerm ? Magnitude{} : multiply(Core::upper(a), b.radius());
    const Magnitude carried = add(add(cross, multiply(Core::upper(b), a.radius())), multiply(a.radius(), b.radius()));
    return Core::with_radius(std::move(r), add(carried, rounding<P>(error)));
}

template <BallPlant P>
BigBall quotient(const BigBall& a, const BigBall& b) {
    if (a.unknown() || b.unknown() || Core::compare(b, b.radius()) <= 0) return Core::unknown();
    const Magnitude room = subtract_down(Core::lower(b), b.radius());
    if (is_zero(room)) return Core::unknown();
    const std::size_t limbs = Core::precision(a) > Core::precision(b) ? Core::precision(a) : Core::precision(b);
    if (a.mid_is_zero() && is_zero(a.radius())) return Core::zero(limbs);
    Magnitude error;
    BigBall r = Core::divide_mids(a, b, error);
    const Magnitude divisor = P == BallPlant::QuotientDropsDivisor
                                  ? Magnitude{}
                                  : multiply(add(Core::upper(r), error), divide(b.radius(), room));
    return Core::with_radius(std::move(r), add(add(divide(a.radius(), room), divisor), rounding<P>(error)));
}

template <BallPlant P>
BigBall root(const BigBall& a) {
    if (a.unknown()) return Core::unknown();
    const std::size_t limbs = Core::precision(a);
    if (a.mid_is_zero()) return is_zero(a.radius()) ? Core::zero(limbs) : Core::unknown();
    if (a.negative()) return Core::unknown();
    const int order = Core::compare(a, a.radius());
    if (order < 0) return Core::unknown();
    Magnitude error;
    if (order == 0) {
        // [0, 2 mid]: its roots lie in [0, s + error] for s ~ sqrt(2 mid),
        // which (s/2, s/2 + error) encloses.
        BigBall s = Core::root_mid(Core::scaled(Core::mid(a), 1), limbs, error);
        const Magnitude half = halved(Core::upper(s));
        return Core::with_radius(Core::scaled(std::move(s), -1), add(half, error));
    }
    BigBall r = Core::root_mid(a, limbs, error);
    if (is_zero(a.radius())) return Core::with_radius(std::move(r), error);
    const Magnitude least = subtract_down(Core::lower(r), error);  // at most sqrt(am)
    if (is_zero(least)) return Core::unknown();
    const Magnitude carried = P == BallPlant::RootDropsOperand ? Magnitude{} : divide(a.radius(), least);
    return Core::with_radius(std::move(r), add(carried, rounding<P>(error)));
}

}  // namespace big_detail

inline BigBall operator+(const BigBall& a, const BigBall& b) { return big_detail::sum<BallPlant::None>(a, b, false); }
inline BigBall operator-(const BigBall& a, const BigBall& b) { return big_detail::sum<BallPlant::None>(a, b, true); }
inline BigBall operator-(const BigBall& a) { return big_detail::Core::negated(a); }
inline BigBall operator*(const BigBall& a, const BigBall& b) { return big_detail::product<BallPlant::None>(a, b); }
// Unknown when the divisor's ball holds 0.
inline BigBall operator/(const BigBall& a, const BigBall& b) { return big_detail::quotient<BallPlant::None>(a, b); }
// Unknown when the ball reaches below 0.
inline BigBall sqrt(const BigBall& a) { return big_detail::root<BallPlant::None>(a); }

inline bool is_unknown(const BigBall& a) noexcept { return a.unknown(); }
inline bool is_exact(const BigBall& a) noexcept { return !a.unknown() && big_detail::is_zero(a.radius()); }
inline bool is_exact_zero(const BigBall& a) noexcept { return is_exact(a) && a.mid_is_zero(); }
inline bool certainly_positive(const BigBall& a) noexcept {
    return !a.unknown() && !a.mid_is_zero() && !a.negative() && big_detail::Core::compare(a, a.radius()) > 0;
}
inline bool certainly_negative(const BigBall& a) noexcept {
    return !a.unknown() && !a.mid_is_zero() && a.negative() && big_detail::Core::compare(a, a.radius()) > 0;
}
// The mid, rounded to the nearest double (ties to even); NaN when unknown.
double to_double(const BigBall& a) noexcept;
std::optional<std::uint32_t> binary32_bits(const BigBall& a);

}  // namespace magstation::dated
