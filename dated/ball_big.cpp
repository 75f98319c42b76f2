// BigBall's mid operations, magnitudes, conversions and pi; the argument
// for the bounds is at the top of ball_big.hpp.
#include "dated/ball_big.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace magstation::dated {
namespace big_detail {
namespace {

// Carries out multi-word arithmetic for balls whose mid is an integer of 64-bit limbs, top bit
// set, times a power of two. A mid operation works in a zeroed Scratch buffer wider than its
// result, then hands that buffer to Core::pack, which normalises it, truncates it to the target
// limb count and reports what was cut off as a Magnitude. Magnitudes are 32-bit bounds rounded in
// one stated direction, so errors can be summed without losing the enclosure. The mid operations
// ignore their operands' radii; a caller that wants an enclosure has to add those itself. The
// conversions at the end build on these pieces, and pi is kept in a cache for each thread.
__extension__ typedef unsigned __int128 uint128;

// A buffer of N words on the stack, or of more on the heap.
template <class Word, std::size_t N>
class Scratch {
public:
    // Both branches leave the n words zero: make_unique value-initialises, and fill clears the
    // local words in use. The product's accumulation and the quotient's OR-ing of digits start
    // from that. While n <= N, data_ points into the object itself, so a Scratch has to stay where
    // it was built.
    explicit Scratch(std::size_t n) {
        if (n > N) {
            heap_ = std::make_unique<Word[]>(n);
            data_ = heap_.get();
        } else {
            std::fill(local_, local_ + n, Word{0});
        }
    }
    Word* data() noexcept { return data_; }
    Word& operator[](std::size_t i) noexcept { return data_[i]; }

private:
    Word local_[N];
    std::unique_ptr<Word[]> heap_;
    Word* data_ = local_;
};

// Bits [pos, pos + 64) of the integer buf[0..len).
std::uint64_t word_at(const std::uint64_t* buf, std::size_t len, std::int64_t pos) noexcept {
    // Positions outside the buffer read as zero bits, so callers may ask for words that hang over
    // either end. With pos = -8 the result is buf[0] << 8, its low 8 bits being zeros from below
    // the integer.
    if (len == 0 || pos <= -64) return 0;
    if (pos < 0) return buf[0] << static_cast<unsigned>(-pos);
    const auto i = static_cast<std::uint64_t>(pos) / 64;
    const auto b = static_cast<unsigned>(static_cast<std::uint64_t>(pos) % 64);
    const std::uint64_t lo = i < len ? buf[i] : 0;
    // Must return here: with b == 0 the last line would shift by 64, which is undefined.
    if (b == 0) return lo;
    const std::uint64_t hi = i + 1 < len ? buf[i + 1] : 0;
    return lo >> b | hi << (64 - b);
}

// Whether any of the lowest `count` bits of buf[0..len) is set.
bool any_below(const std::uint64_t* buf, std::size_t len, std::int64_t count) noexcept {
    if (count <= 0) return false;
    // The count may exceed the buffer, so the whole words are capped at len, and the partial word
    // is read only if it exists. For count = 70 and len = 2, buf[0] is tested whole and then the
    // low 6 bits of buf[1].
    const auto full = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count) / 64, len));
    for (std::size_t i = 0; i < full; ++i)
        if (buf[i] != 0) return true;
    const auto b = static_cast<unsigned>(static_cast<std::uint64_t>(count) % 64);
    return b != 0 && full < len && (buf[full] & ((std::uint64_t{1} << b) - 1)) != 0;
}

bool beyond_limit(std::int64_t e) noexcept { return e > EXPONENT_LIMIT || e < -EXPONENT_LIMIT; }

}  // namespace

// --- Magnitudes ---------------------------------------------------------

Magnitude up(std::uint64_t m, std::int64_t e) noexcept {
    // Gives an upper bound of m 2^e with a 32-bit mantissa whose top bit is set. For m = 2^32 + 1,
    // e = 0 the shift is 1 and a bit is lost, so the result is (2^31 + 1) 2^1 = 2^32 + 2.
    if (m == 0) return {};
    const int length = 64 - std::countl_zero(m);
    if (length > 32) {
        const int shift = length - 32;
        const bool lost = (m & ((std::uint64_t{1} << shift) - 1)) != 0;
        m >>= shift;
        e += shift;
        // Rounding up can carry out of 32 bits: m = 2^33 - 1 becomes 2^32 - 1, then 2^32, and is
        // stored as 2^31 with the exponent one higher, which is still exact.
        if (lost && ++m == std::uint64_t{1} << 32) {
            m >>= 1;
            ++e;
        }
    } else {
        m <<= 32 - length;
        e -= 32 - length;
    }
    // An infinite bound is how overflow reaches a ball: with_radius turns it into an unknown one.
    if (e > EXPONENT_LIMIT) return INFINITE;
    if (e < -EXPONENT_LIMIT) return {std::uint64_t{1} << 31, -EXPONENT_LIMIT};  // larger, still a bound
    return {m, e};
}

// The counterpart of up: cut bits are simply dropped, so the result is at most m 2^e. Below the
// exponent range it falls to 0, which as a divisor makes divide answer INFINITE.
Magnitude down(std::uint64_t m, std::int64_t e) noexcept {
    if (m == 0) return {};
    const int length = 64 - std::countl_zero(m);
    if (length > 32) {
        m >>= length - 32;
        e += length - 32;
    } else {
        m <<= 32 - length;
        e -= 32 - length;
    }
    if (e > EXPONENT_LIMIT) return {(std::uint64_t{1} << 32) - 1, EXPONENT_LIMIT};  // smaller, still a bound
    if (e < -EXPONENT_LIMIT) return {};
    return {m, e};
}

// Upper bound of a + b. The operand with the larger exponent is shifted to the other's unit, so
// the sum is exact and only the final up rounds it.
Magnitude add(Magnitude a, Magnitude b) noexcept {
    if (a.man == 0) return b;
    if (b.man == 0) return a;
    if (a.exp < b.exp) std::swap(a, b);
    const std::int64_t d = a.exp - b.exp;
    // b < 2^(b.exp + 32) <= 2^a.exp, one unit of a.
    if (d > 31) return up(a.man + 1, a.exp);
    // With d <= 31 the shifted mantissa is below 2^63, so adding a 32-bit one cannot wrap 64 bits.
    return up((a.man << d) + b.man, b.exp);
}

Magnitude multiply(Magnitude a, Magnitude b) noexcept {
    if (a.man == 0 || b.man == 0) return {};
    // Two 32-bit mantissas multiply to less than 2^64, so the product is exact before up rounds
    // it.
    return up(a.man * b.man, a.exp + b.exp);
}

// Bounds a true quotient from above only if a is an upper bound and b a lower one. For 1 / 3, n =
// 2^63 and b.man = 3 2^30 give q = 2863311530 with a remainder, so 2863311531 2^-33 is returned,
// just above a third.
Magnitude divide(Magnitude a, Magnitude b) noexcept {
    if (b.man == 0) return INFINITE;
    if (a.man == 0) return {};
    const std::uint64_t n = a.man << 32;
    const std::uint64_t q = n / b.man;
    return up(q + (n % b.man != 0 ? 1 : 0), a.exp - 32 - b.exp);
}

// Comparing exponents first is right only because nonzero mantissas have bit 31 set; an
// unnormalised Magnitude would be ordered wrongly.
bool less(Magnitude a, Magnitude b) noexcept {
    if (b.man == 0) return false;
    if (a.man == 0) return true;
    return a.exp != b.exp ? a.exp < b.exp : a.man < b.man;
}

// Lower bound of a - b, and 0 when b >= a, so the result never stands for a negative number.
Magnitude subtract_down(Magnitude a, Magnitude b) noexcept {
    if (b.man == 0) return a;
    if (!less(b, a)) return {};
    const std::int64_t d = a.exp - b.exp;  // >= 0, as a > b
    // b < 2^(b.exp + 32) <= 2^a.exp, one unit of a.
    if (d > 31) return down(a.man - 1, a.exp);
    // Both are brought to the unit 2^(a.exp - 31), where b's shift 31 - d is not negative. The
    // difference is therefore exact, and down does the only rounding.
    return down((a.man << 31) - (b.man << (31 - d)), a.exp - 31);
}

// Upper bound of |v|: the sign bit is cleared first, and infinities and NaNs alike give INFINITE.
// Subnormals have no implicit top bit, hence their separate branch with the fixed unit 2^-1074.
Magnitude of_double(double v) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v) & ~(std::uint64_t{1} << 63);
    const auto biased = static_cast<std::int64_t>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return INFINITE;
    if (biased == 0) return up(fraction, -1074);
    return up(fraction | std::uint64_t{1} << 52, biased - 1075);
}

// --- Limbs --------------------------------------------------------------

Limbs::Limbs(std::size_t n) : size_(n) {
    // The trailing () zeroes the heap words. Core::zero returns such limbs unwritten as the value
    // 0.
    if (n > INLINE) heap_ = new std::uint64_t[n]();
}

Limbs::Limbs(const Limbs& other) : size_(other.size_) {
    if (size_ > INLINE) heap_ = new std::uint64_t[size_];
    std::copy(other.data(), other.data() + size_, data());
}

// A null heap_ means the words are inline and have to be copied; otherwise the block changes
// hands. The source is left empty with a null pointer, so the block keeps a single owner.
Limbs::Limbs(Limbs&& other) noexcept : size_(other.size_), heap_(other.heap_) {
    if (heap_ == nullptr) std::copy(other.inline_, other.inline_ + size_, inline_);
    other.heap_ = nullptr;
    other.size_ = 0;
}

Limbs& Limbs::operator=(const Limbs& other) {
    if (this == &other) return *this;
    if (other.size_ > INLINE) {
        if (heap_ == nullptr || size_ != other.size_) {
            // The new block is allocated before the old one is released, so a failed allocation
            // leaves this object as it was. A block of the same size is reused without allocating.
            auto* fresh = new std::uint64_t[other.size_];
            delete[] heap_;
            heap_ = fresh;
        }
    } else {
        // A value small enough for the inline words must give up its block and null heap_, since a
        // null heap_ is what marks inline storage.
        delete[] heap_;
        heap_ = nullptr;
    }
    size_ = other.size_;
    std::copy(other.data(), other.data() + size_, data());
    return *this;
}

Limbs& Limbs::operator=(Limbs&& other) noexcept {
    if (this == &other) return *this;
    delete[] heap_;
    size_ = other.size_;
    heap_ = other.heap_;
    if (heap_ == nullptr) std::copy(other.inline_, other.inline_ + size_, inline_);
    other.heap_ = nullptr;
    other.size_ = 0;
    return *this;
}

// --- The mid operations -------------------------------------------------

BigBall Core::unknown() {
    BigBall r;
    r.unknown_ = true;
    r.radius_ = INFINITE;
    return r;
}

BigBall Core::zero(std::size_t limbs) {
    BigBall r;
    r.limbs_ = Limbs(limbs);
    return r;
}

// Turns the integer buf[0..len) times 2^exp into a mid of n limbs with its top bit set. Leading
// zero limbs are allowed; longer input is truncated towards zero. For buf = {1, 1}, n = 1, the
// length is 65 and the shift -1: the limb is 2^63, the exponent exp + 1, and the dropped low bit
// makes error 2^(exp + 1).
BigBall Core::pack(const std::uint64_t* buf, std::size_t len, std::int64_t exp, bool negative, std::size_t n,
                   Magnitude& error) {
    error = {};
    std::size_t top = len;
    while (top > 0 && buf[top - 1] == 0) --top;
    if (top == 0) return zero(n);
    const auto length = static_cast<std::int64_t>(64 * top) - std::countl_zero(buf[top - 1]);
    const std::int64_t shift = static_cast<std::int64_t>(64 * n) - length;  // left; right when negative
    const std::int64_t e = exp - shift;
    // An exponent out of range gives the unknown ball with a zero error, so a caller must look at
    // the ball and not at the error alone.
    if (beyond_limit(e)) return unknown();
    BigBall r = zero(n);
    std::uint64_t* out = r.limbs_.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = word_at(buf, len, static_cast<std::int64_t>(64 * i) - shift);
    r.exponent_ = e;
    r.negative_ = negative;
    // Only a shift to the right drops bits, and together they are worth less than one unit of the
    // result, 2^e. If they are all zero the result is exact and error stays 0.
    if (shift < 0 && any_below(buf, len, -shift)) error = power_of_two(e);
    return r;
}

namespace {

// A's limbs, and a's exponent, at n >= its limbs (shifted up, exactly).
struct Aligned {
    const std::uint64_t* limbs;
    std::size_t size;
    std::int64_t exponent;
};
Aligned parts(const BigBall& a) noexcept { return {a.limbs().data(), a.limbs().size(), a.exponent()}; }

}  // namespace

// Adds or subtracts the mids at the larger of the two precisions. The error covers the bits of the
// smaller operand below the working window as well as pack's truncation.
BigBall Core::add_mids(const BigBall& a, const BigBall& b, bool subtract, Magnitude& error) {
    error = {};
    const std::size_t n = std::max(precision(a), precision(b));
    const bool b_negative = b.negative_ != subtract;
    // Zeros are dealt with first because the alignment below takes each operand's top bit as set,
    // which a zero does not have. Since n is at least either precision, pack loses nothing here.
    if (b.mid_is_zero())
        return a.mid_is_zero() ? zero(n) : pack(a.limbs_.data(), precision(a), a.exponent_, a.negative_, n, error);
    if (a.mid_is_zero()) return pack(b.limbs_.data(), precision(b), b.exponent_, b_negative, n, error);
    // With the top bit set, |a| lies in [2^(top_a - 1), 2^top_a), so a larger top means a larger
    // magnitude; equal tops leave the order open.
    const std::int64_t top_a = a.exponent_ + static_cast<std::int64_t>(64 * precision(a));
    const std::int64_t top_b = b.exponent_ + static_cast<std::int64_t>(64 * precision(b));
    const bool a_big = top_a >= top_b;
    const Aligned big = parts(a_big ? a : b), small = parts(a_big ? b : a);
    const bool big_negative = a_big ? a.negative_ : b_negative;
    const bool small_negative = a_big ? b_negative : a.negative_;
    const std::int64_t top_big = a_big ? top_a : top_b, top_small = a_big ? top_b : top_a;
    // n + 2 limbs: the big one's top limb below a free one, one limb below it.
    const std::size_t len = n + 2;
    // The window's lowest bit is worth 2^base. For two one-limb operands of exponent 0, top_big is
    // 64 and base -64: both land in limb 1, limb 2 takes a carry and limb 0 holds bits shifted
    // below.
    const std::int64_t base = top_big - static_cast<std::int64_t>(64 * (n + 1));
    Scratch<std::uint64_t, 8> x(len), y(len);
    const std::size_t offset = n + 1 - big.size;
    for (std::size_t i = 0; i < big.size; ++i) x[offset + i] = big.limbs[i];
    const std::int64_t s = small.exponent - base;  // the small one's shift up
    for (std::size_t i = 0; i < len; ++i)
        y[i] = word_at(small.limbs, small.size, static_cast<std::int64_t>(64 * i) - s);
    Magnitude lost;
    // What falls below the window is smaller than 2^base, and also smaller than the small
    // operand's own bound 2^top_small, which is the tighter one when that operand lies wholly
    // below.
    if (s < 0 && any_below(small.limbs, small.size, -s)) lost = power_of_two(std::min(base, top_small));
    bool negative = big_negative;
    if (big_negative == small_negative) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const uint128 t = static_cast<uint128>(x[i]) + y[i] + carry;
            x[i] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
    } else {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const uint128 t = static_cast<uint128>(x[i]) - y[i] - borrow;
            x[i] = static_cast<std::uint64_t>(t);
            // A negative difference wraps in 128 bits and sets the whole upper half; the mask
            // reduces that to a borrow of 1.
            borrow = static_cast<std::uint64_t>(t >> 64) & 1;
        }
        if (borrow != 0) {
            // The small one was the larger (equal tops, nothing lost): negate.
            std::uint64_t carry = 1;
            for (std::size_t i = 0; i < len; ++i) {
                const uint128 t = static_cast<uint128>(~x[i]) + carry;
                x[i] = static_cast<std::uint64_t>(t);
                carry = static_cast<std::uint64_t>(t >> 64);
            }
            negative = small_negative;
        }
    }
    Magnitude truncation;
    BigBall r = pack(x.data(), len, base, negative, n, truncation);
    error = add(lost, truncation);
    return r;
}

// Forms the full product of na + nb limbs by the schoolbook method and lets pack cut it to the
// larger precision, so a product that fits is exact with error 0.
BigBall Core::multiply_mids(const BigBall& a, const BigBall& b, Magnitude& error) {
    error = {};
    const std::size_t n = std::max(precision(a), precision(b));
    if (a.mid_is_zero() || b.mid_is_zero()) return zero(n);
    const std::size_t na = precision(a), nb = precision(b), len = na + nb;
    Scratch<std::uint64_t, 12> p(len);
    const std::uint64_t* x = a.limbs_.data();
    const std::uint64_t* y = b.limbs_.data();
    for (std::size_t i = 0; i < na; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < nb; ++j) {
            // This cannot overflow: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
            const uint128 t = static_cast<uint128>(x[i]) * y[j] + p[i + j] + carry;
            p[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        // Assigned, not added: no earlier row has reached this limb.
        p[i + nb] = carry;
    }
    return pack(p.data(), len, a.exponent_ + b.exponent_, a.negative_ != b.negative_, n, error);
}

// Long division in 32-bit digits, so that two digits fit a 64-bit word. The mid of b must not be
// 0: the search for its lowest nonzero digit needs one to stop at.
BigBall Core::divide_mids(const BigBall& a, const BigBall& b, Magnitude& error) {
    error = {};
    const std::size_t n = std::max(precision(a), precision(b));
    if (a.mid_is_zero()) return zero(n);
    const std::size_t na = precision(a), nb = precision(b);
    // The divisor's 32-bit digits, its zero low digits left out (its top
    // digit keeps its top bit set, as the long division wants).
    Scratch<std::uint32_t, 16> v(2 * nb);
    for (std::size_t i = 0; i < nb; ++i) {
        v[2 * i] = static_cast<std::uint32_t>(b.limbs_.data()[i]);
        v[2 * i + 1] = static_cast<std::uint32_t>(b.limbs_.data()[i] >> 32);
    }
    std::size_t low = 0;
    while (v[low] == 0) ++low;
    const std::uint32_t* d = v.data() + low;
    const std::size_t nv = 2 * nb - low;
    // The dividend A 2^(64 k): the quotient has more than 64 n bits.
    const std::size_t k = n + nb - na + 1;
    const std::size_t nu = 2 * (na + k);
    // The extra top digit stays 0 at the start; the first step of the long division reads it as
    // the partial remainder's leading digit.
    Scratch<std::uint32_t, 28> u(nu + 1);
    for (std::size_t i = 0; i < na; ++i) {
        u[2 * (k + i)] = static_cast<std::uint32_t>(a.limbs_.data()[i]);
        u[2 * (k + i) + 1] = static_cast<std::uint32_t>(a.limbs_.data()[i] >> 32);
    }
    const std::size_t nq = nu - nv + 1;
    Scratch<std::uint32_t, 28> q(nq + 1);
    bool remainder = false;
    constexpr std::uint64_t B = std::uint64_t{1} << 32;
    // A one-digit divisor goes apart because the general loop reads d[nv - 2]. Here r < d[0] <
    // 2^32, so r << 32 | u[j] fits 64 bits.
    if (nv == 1) {
        std::uint64_t r = 0;
        for (std::size_t j = nu; j-- > 0;) {
            const std::uint64_t cur = r << 32 | u[j];
            q[j] = static_cast<std::uint32_t>(cur / d[0]);
            r = cur % d[0];
        }
        remainder = r != 0;
    } else {
        // Knuth's algorithm D (TAOCP 4.3.1), the divisor already normalised.
        for (std::size_t j = nu - nv + 1; j-- > 0;) {
            const std::uint64_t num = static_cast<std::uint64_t>(u[j + nv]) << 32 | u[j + nv - 1];
            std::uint64_t qhat = num / d[nv - 1];
            std::uint64_t rhat = num - qhat * d[nv - 1];
            // The second divisor digit corrects the estimate from the first, leaving qhat at most
            // one too large. Once rhat reaches B the test can no longer succeed, and rhat << 32
            // would overflow, hence the break.
            while (qhat >= B || qhat * d[nv - 2] > (rhat << 32 | u[j + nv - 2])) {
                --qhat;
                rhat += d[nv - 1];
                if (rhat >= B) break;
            }
            std::int64_t borrow = 0;
            for (std::size_t i = 0; i < nv; ++i) {
                const std::uint64_t p = qhat * d[i];
                const auto t =
                    static_cast<std::int64_t>(u[i + j] - static_cast<std::uint64_t>(borrow) - (p & 0xFFFFFFFFu));
                u[i + j] = static_cast<std::uint32_t>(t);
                // The signed shift of t gives -1 when the digit went below 0, so the next borrow
                // is the product's high half plus one.
                borrow = static_cast<std::int64_t>(p >> 32) - (t >> 32);
            }
            const auto t = static_cast<std::int64_t>(u[j + nv]) - borrow;
            u[j + nv] = static_cast<std::uint32_t>(t);
            q[j] = static_cast<std::uint32_t>(qhat);
            // A negative top digit shows that qhat was one too large. The divisor is added back
            // once, and the carry out of that cancels the borrow in u[j + nv].
            if (t < 0) {
                --q[j];
                std::uint64_t carry = 0;
                for (std::size_t i = 0; i < nv; ++i) {
                    const std::uint64_t s = static_cast<std::uint64_t>(u[i + j]) + d[i] + carry;
                    u[i + j] = static_cast<std::uint32_t>(s);
                    carry = s >> 32;
                }
                u[j + nv] = static_cast<std::uint32_t>(u[j + nv] + carry);
            }
        }
        // The division leaves its remainder in the low nv digits of u; any nonzero digit makes the
        // quotient inexact.
        for (std::size_t i = 0; i < nv; ++i) remainder = remainder || u[i] != 0;
    }
    const std::size_t nl = (nq + 1) / 2;
    Scratch<std::uint64_t, 14> limbs(nl);
    for (std::size_t i = 0; i < nq; ++i) limbs[i / 2] |= static_cast<std::uint64_t>(q[i]) << (32 * (i % 2));
    // Undoes the scaling by 2^(64 k) and the removal of the divisor's low digits. For 1 / 1 in one
    // limb, k = 2 and low = 1: the digits hold 2^160 and e = -63 - 128 + 63 - 32 = -160.
    const std::int64_t e =
        a.exponent_ - static_cast<std::int64_t>(64 * k) - (b.exponent_ + static_cast<std::int64_t>(32 * low));
    BigBall r = pack(limbs.data(), nl, e, a.negative_ != b.negative_, n, error);
    // The truncated quotient has more than 64 n bits, so its remainder is
    // below one unit of r's last bit, as is the sum of both.
    if (remainder && !r.unknown()) error = power_of_two(r.exponent_);
    return r;
}

// Finds the root by iteration, without tracking errors, and proves its bound afterwards from the
// residual a - s^2. The mid of a must be positive; its radius plays no part in the bound.
BigBall Core::root_mid(const BigBall& a, std::size_t limbs, Magnitude& error) {
    error = {};
    const std::size_t na = precision(a);
    // A first root from the top 53 bits, in doubles: a ~ t 2^e, t in [0.5, 2).
    double t = static_cast<double>(a.limbs_.data()[na - 1] >> 11) * 0x1p-53;
    std::int64_t e = a.exponent_ + static_cast<std::int64_t>(64 * na);
    // The exponent has to be even to be halved. For a = 4 in one limb, t = 0.5 and e = 3 become t
    // = 1 and e = 2, so the first root is 1 times 2^1.
    if ((e & 1) != 0) {
        t *= 2;
        e -= 1;
    }
    const double first = __builtin_sqrt(t);
    const std::size_t w = limbs + 1;
    const BigContext working{static_cast<unsigned>(64 * w)};
    BigBall s = scaled(working.exact(first), e / 2);
    // Newton's iteration s = (s + a / s) / 2 on the mids, each doubling
    // the bits that are right (from some 50); no bound is needed of it.
    Magnitude ignored;
    // The count models the correct bits, less two for each step's rounding. For limbs = 2 the goal
    // is 136 and bits runs 50, 98, 194, so two steps are made.
    for (std::size_t bits = 50; bits < 64 * limbs + 8; bits = 2 * bits - 2) {
        const BigBall q = divide_mids(a, s, ignored);
        s = scaled(add_mids(s, q, false, ignored), -1);
    }
    // Rounded to nearest (a root that fits is then found exactly).
    const bool half = (s.limbs_.data()[0] >> 63) != 0;
    // The rounding bit had to be read before this line, which cuts off the limb that holds it.
    s = mid(rounded(s, limbs));
    if (half) {
        const std::uint64_t one = 1;
        // Adds one unit of the last kept limb, which completes the rounding to nearest.
        s = add_mids(s, pack(&one, 1, s.exponent_, false, limbs, ignored), false, ignored);
    }
    // |sqrt(a) - s| <= |a - s^2| / s. s^2 is truncated to two limbs more
    // (an exact square, of an exact root, is not: it has at most a's bits);
    // a - s^2 is then exact, as both lie within a few bits of each other.
    Magnitude square_error, residual_error;
    const BigBall square = multiply_mids(rounded(s, limbs + 2), s, square_error);
    const BigBall residual = add_mids(a, square, true, residual_error);
    const Magnitude distance = add(add(upper(residual), residual_error), square_error);
    // A zero distance proves s^2 == a, and error stays 0 so that the root counts as exact.
    // Otherwise the division takes a lower bound of s, which keeps the result an upper bound.
    if (!is_zero(distance)) error = divide(distance, lower(s));
    return s;
}

// Upper bound of |a|: the top 32 bits plus one cover whatever lies below them. It is strictly
// larger even for an exact value: 1 gives (2^31 + 1) 2^-31.
Magnitude Core::upper(const BigBall& a) noexcept {
    if (a.mid_is_zero()) return {};
    const std::size_t n = precision(a);
    return up((a.limbs_.data()[n - 1] >> 32) + 1, a.exponent_ + static_cast<std::int64_t>(64 * (n - 1) + 32));
}

// Lower bound of |a|, from its top 32 bits with the rest dropped.
Magnitude Core::lower(const BigBall& a) noexcept {
    if (a.mid_is_zero()) return {};
    const std::size_t n = precision(a);
    return down(a.limbs_.data()[n - 1] >> 32, a.exponent_ + static_cast<std::int64_t>(64 * (n - 1) + 32));
}

// Compares |a|, whatever its sign, with m exactly and returns -1, 0 or 1. Both have their top bits
// set, so the positions of those bits decide first, then the top 32 bits, then any lower bit of a.
int Core::compare(const BigBall& a, Magnitude m) noexcept {
    if (a.mid_is_zero()) return m.man == 0 ? 0 : -1;
    if (m.man == 0) return 1;
    const std::size_t n = precision(a);
    const std::int64_t top_a = a.exponent_ + static_cast<std::int64_t>(64 * n), top_m = m.exp + 32;
    if (top_a != top_m) return top_a > top_m ? 1 : -1;
    const std::uint64_t* x = a.limbs_.data();
    const std::uint64_t high = x[n - 1] >> 32;
    if (high != m.man) return high > m.man ? 1 : -1;
    if ((x[n - 1] & 0xFFFFFFFFu) != 0) return 1;
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (x[i] != 0) return 1;
    return 0;
}

// Replaces the radius, so callers pass the total including the old one. A radius that is not
// finite also sets the unknown flag, which keeps the two in step.
BigBall Core::with_radius(BigBall a, Magnitude r) noexcept {
    if (a.unknown_ || !finite(r)) {
        a.unknown_ = true;
        a.radius_ = INFINITE;
        return a;
    }
    a.radius_ = r;
    return a;
}

// Zero keeps its sign flag clear, so there is no negative zero.
BigBall Core::negated(BigBall a) noexcept {
    if (!a.mid_is_zero()) a.negative_ = !a.negative_;
    return a;
}

// Multiplies the ball by 2^k through its exponents alone, so the mid's limbs are untouched and
// nothing is rounded.
BigBall Core::scaled(BigBall a, std::int64_t k) noexcept {
    if (a.unknown_) return a;
    if (!a.mid_is_zero()) {
        a.exponent_ += k;
        if (beyond_limit(a.exponent_)) return unknown();
    }
    if (a.radius_.man != 0) {
        a.radius_.exp += k;
        if (beyond_limit(a.radius_.exp))
            return with_radius(std::move(a), a.radius_.exp > 0 ? INFINITE : power_of_two(-EXPONENT_LIMIT));
    }
    return a;
}

// Changes the precision and keeps the enclosure: with fewer limbs the truncation error is added to
// the radius, with more the mid is extended by zero bits exactly.
BigBall Core::rounded(const BigBall& a, std::size_t limbs) {
    if (a.unknown_) return unknown();
    Magnitude error;
    BigBall r = pack(a.limbs_.data(), precision(a), a.exponent_, a.negative_, limbs, error);
    return with_radius(std::move(r), add(a.radius_, error));
}

}  // namespace big_detail

// The limbs are copied as given and not normalised, so a nonzero mid must already have its top bit
// set. A zero mid gets exponent 0 and a clear sign whatever was passed.
BigBall BigBall::from_parts(bool negative, std::int64_t exponent, std::span<const std::uint64_t> limbs,
                            Magnitude radius) {
    BigBall r;
    r.limbs_ = big_detail::Limbs(limbs.size());
    std::copy(limbs.begin(), limbs.end(), r.limbs_.data());
    const bool zero = r.mid_is_zero();
    r.exponent_ = zero ? 0 : exponent;
    r.negative_ = zero ? false : negative;
    r.radius_ = radius;
    if (!big_detail::finite(radius)) r.unknown_ = true;
    return r;
}

// --- Conversions --------------------------------------------------------

namespace {

using big_detail::Core;
using big_detail::is_zero;

// The double nearest (ties to even) to +-(top + sticky) 2^x, top's top bit
// set and sticky standing for bits below it.
double compose(bool negative, std::uint64_t top, bool sticky, std::int64_t x) noexcept {
    const double sign = negative ? -1.0 : 1.0;
    const std::int64_t e = x + 63;  // the value is in [2^e, 2^(e+1))
    if (e > 1023) return sign * ball_detail::INF;
    std::uint64_t mantissa, rest, half;
    if (e >= -1022) {
        mantissa = top >> 11;
        rest = top & 0x7FF;
        half = 0x400;
    } else {
        // Below the normal range the unit is fixed at 2^-1074, so more low bits go the smaller the
        // value is. With e = -1023, drop is 12 and 52 bits remain.
        const std::int64_t drop = 11 + (-1022 - e);
        if (drop > 64) return sign * 0.0;
        // Here the value lies in [2^-1075, 2^-1074), and a shift by 64 would be undefined. Exactly
        // 2^-1075 is a tie and goes to the even 0; anything above it rounds up to the least
        // subnormal.
        if (drop == 64) {
            mantissa = 0;
            rest = top;
            half = std::uint64_t{1} << 63;
        } else {
            mantissa = top >> drop;
            rest = top & ((std::uint64_t{1} << drop) - 1);
            half = std::uint64_t{1} << (drop - 1);
        }
    }
    if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
    std::uint64_t bits;
    if (e >= -1022) {
        std::int64_t biased = e + 1023;
        // Rounding up a mantissa of 53 ones carries to 2^53, so it is halved and the exponent
        // raised, which may pass the largest finite double.
        if (mantissa == std::uint64_t{1} << 53) {
            mantissa >>= 1;
            ++biased;
            if (biased > 2046) return sign * ball_detail::INF;
        }
        bits = static_cast<std::uint64_t>(biased) << 52 | (mantissa & ((std::uint64_t{1} << 52) - 1));
    } else {
        bits = mantissa;  // a subnormal, or the least normal when it carried
    }
    return sign * std::bit_cast<double>(bits);
}

}  // namespace

double to_double(const BigBall& a) noexcept {
    if (a.unknown()) return ball_detail::NOT_A_NUMBER;
    if (a.mid_is_zero()) return 0.0;
    const auto limbs = a.limbs();
    const std::size_t n = limbs.size();
    bool sticky = false;
    // The lower limbs matter only for breaking ties, so whether any is nonzero is enough. Rounding
    // once from the full mid avoids a double rounding.
    for (std::size_t i = 0; i + 1 < n; ++i) sticky = sticky || limbs[i] != 0;
    return compose(a.negative(), limbs[n - 1], sticky, a.exponent() + static_cast<std::int64_t>(64 * (n - 1)));
}

namespace {

// Whether every point of [x - r, x + r] lies above m (`m_below`) or below
// it, strictly, or also on it when `closed`: whether the distance x - m
// (or m - x), enclosed by d +- error, exceeds r.
bool clear_of(const BigBall& x, Magnitude r, double m, bool m_below, bool closed) {
    // At x's precision the distance is exact where it matters: when m is
    // within a binary32's spacing of x, as x has at least 64 bits more
    // than m; elsewhere its error only makes the answer more cautious.
    const BigContext same{static_cast<unsigned>(64 * Core::precision(x))};
    const BigBall edge = same.exact(m);
    Magnitude error;
    const BigBall d = m_below ? Core::add_mids(x, edge, true, error) : Core::add_mids(edge, x, true, error);
    if (d.unknown()) return false;
    // The mid lies on m itself as far as the subtraction can tell. That is acceptable only for a
    // closed end, an exact distance and a ball of one point.
    if (d.mid_is_zero()) return closed && is_zero(error) && is_zero(r);
    if (d.negative()) return false;
    // An inexact distance must exceed the radius and its own error together, and strictly, even
    // for a closed end.
    if (!is_zero(error)) return Core::compare(d, big_detail::add(r, error)) > 0;
    const int order = Core::compare(d, r);
    return closed ? order >= 0 : order > 0;
}

}  // namespace

std::optional<std::uint32_t> binary32_bits(const BigBall& a) {
    if (a.unknown()) return std::nullopt;
    if (a.mid_is_zero()) {
        // A zero mid with a nonzero radius has points on both sides of 0, so its sign cannot be
        // settled.
        if (is_zero(a.radius())) return 0u;
        return std::nullopt;
    }
    const double v = __builtin_fabs(to_double(a));
    if (!(v >= 0x1p-149 && v < 0x1p128)) return std::nullopt;
    BigBall x = Core::mid(a);
    if (x.negative()) x = Core::negated(std::move(x));
    // The binary32 at or below the mid's double, or the one above or below
    // it (the mid's double may lie on the halfway point beside the mid, or
    // on a binary32 above it).
    const std::uint32_t c = ball_detail::binary32_below(v);
    // Neighbouring candidates share just a halfway point and have opposite parity, so at most one
    // can accept a given ball and the order of trial does not change the answer. Candidate 0 and
    // those from infinity's pattern up are skipped, leaving such balls undecided.
    for (const std::uint32_t candidate : {c, c + 1, c - 1}) {
        if (candidate == 0 || candidate >= 0x7F800000u) continue;
        const auto [low, high] = ball_detail::halfways(candidate);
        const bool even = (candidate & 1) == 0;
        if (clear_of(x, a.radius(), low, true, even) && clear_of(x, a.radius(), high, false, even))
            return candidate | (a.negative() ? 0x80000000u : 0u);
    }
    return std::nullopt;
}

// --- The context --------------------------------------------------------

BigBall BigContext::unknown() const { return Core::unknown(); }

BigBall BigContext::exact(double v) const {
    const std::uint64_t pattern = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<std::int64_t>(pattern >> 52 & 0x7FF);
    std::uint64_t fraction = pattern & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return Core::unknown();
    std::int64_t e = -1074;
    if (biased != 0) {
        fraction |= std::uint64_t{1} << 52;
        e = biased - 1075;
    }
    Magnitude error;
    // At most 53 bits go into limbs of 64, so nothing is truncated and the error can be ignored.
    // Both zeros come out as the zero ball.
    return Core::pack(&fraction, 1, e, (pattern >> 63) != 0, limbs(), error);
}

BigBall BigContext::integer(std::int64_t n) const {
    // Negating in unsigned arithmetic also handles the least int64, whose magnitude 2^63 has no
    // signed counterpart.
    const std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    Magnitude error;
    return Core::pack(&m, 1, 0, n < 0, limbs(), error);
}

BigBall BigContext::decimal(magstation::detail::Decimal d) const {
    if (d.mantissa == 0) return Core::zero(limbs());
    const BigBall m = integer(d.mantissa);
    if (d.exponent == 0) return m;
    // 10^|exponent| by squaring: exact while it fits.
    BigBall power = integer(1), ten = integer(10);
    // For exponent -5, k = 5 is binary 101: power becomes 10, ten goes to 100 and 10^4, and power
    // ends as 10^5. The exponent is widened before it is negated, so its least value does not
    // overflow.
    for (std::uint64_t k = d.exponent < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(d.exponent))
                                          : static_cast<std::uint64_t>(d.exponent);
         k != 0; k >>= 1) {
        if ((k & 1) != 0) power = power * ten;
        // Skips the squaring after the last bit, whose result would not be used.
        if (k > 1) ten = ten * ten;
    }
    // A negative exponent divides by the positive power instead of multiplying by powers of a
    // tenth, which has no finite binary form, so a power that fits stays exact.
    return d.exponent > 0 ? m * power : m / power;
}

namespace {

// atan(1 / k) = sum of (-1)^j / ((2j + 1) k^(2j + 1)), enclosed: the terms
// decrease, so the first left out bounds the rest.
BigBall arctangent_of_inverse(const BigContext& ctx, std::int64_t k) {
    const BigBall k2 = ctx.integer(k * k);
    // The series stops once a term is below 2^-(bits + 16), a size that adds little to the radius
    // at this precision.
    const Magnitude least = big_detail::power_of_two(-static_cast<std::int64_t>(ctx.bits) - 16);
    BigBall power = ctx.integer(1) / ctx.integer(k);
    BigBall sum = power;
    for (std::int64_t j = 1;; ++j) {
        power = power / k2;
        const BigBall term = power / ctx.integer(2 * j + 1);
        const Magnitude size = big_detail::add(Core::upper(term), term.radius());
        // The size bounds the term's whole ball and not just its mid, so adding it to the radius
        // encloses the omitted tail. For k = 5 the sum starts at 0.2, and the term 0.008 / 3 takes
        // it to about 0.19733.
        if (big_detail::less(size, least)) return Core::with_radius(sum, big_detail::add(sum.radius(), size));
        sum = (j & 1) != 0 ? sum - term : sum + term;
    }
}

BigBall compute_pi(std::size_t limbs) {
    // Machin's formula at one limb more, then truncated.
    const BigContext ctx{static_cast<unsigned>(64 * (limbs + 1))};
    const BigBall pi =
        Core::scaled(arctangent_of_inverse(ctx, 5), 4) - Core::scaled(arctangent_of_inverse(ctx, 239), 2);
    return Core::rounded(pi, limbs);
}

}  // namespace

BigBall BigContext::pi() const {
    // Each thread has its own cache, so no lock is needed, and a precision is computed once per
    // thread. Callers get a copy, so growth of the vector cannot invalidate what they hold.
    thread_local std::vector<std::pair<std::size_t, BigBall>> cache;
    const std::size_t n = limbs();
    for (const auto& [size, value] : cache)
        if (size == n) return value;
    BigBall value = compute_pi(n);
    cache.emplace_back(n, value);
    return value;
}

}  // namespace magstation::dated
