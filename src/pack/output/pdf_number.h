// Appending numbers to PDF content without printf: fixed point with a few
// decimals, trailing zeros dropped. Content streams hold millions of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qrp::pack::output {

// A string being appended to through a pointer: room is made in steps, so
// that the many short pieces of a content stream cost a copy each and no
// size checks of their own. The string holds the text when the buffer is
// gone (or after Sync).
class AppendBuffer {
  public:
    // A string's resize writes zeros over all the room it adds: the room
    // starts at one step and doubles, however large the string once was (a
    // page's small appendix would otherwise clear its page's capacity).
    explicit AppendBuffer(std::string &out) : out_(out) {
        const size_t used = out.size();
        out.resize(used + kStep);
        p_ = out.data() + used;
        end_ = out.data() + out.size();
    }
    ~AppendBuffer() { Sync(); }
    AppendBuffer(const AppendBuffer &) = delete;
    AppendBuffer &operator=(const AppendBuffer &) = delete;

    // Room for n more bytes where the next byte goes.
    char *Room(size_t n) {
        if (size_t(end_ - p_) < n) [[unlikely]]
            Grow(n);
        return p_;
    }
    void Advance(char *to) { p_ = to; }
    void append(const char *data, size_t n) {
        std::memcpy(Room(n), data, n);
        p_ += n;
    }
    void push_back(char c) {
        *Room(1) = c;
        ++p_;
    }
    AppendBuffer &operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
    void Sync() { out_.resize(size_t(p_ - out_.data())); }

  private:
    static constexpr size_t kStep = 8192;
    void Grow(size_t n) {
        const size_t used = size_t(p_ - out_.data());
        out_.resize(std::max(out_.size() * 2, used + n + kStep));
        p_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    std::string &out_;
    char *p_ = nullptr;
    char *end_ = nullptr;
};

namespace detail {

template <int D>
constexpr int64_t kScaleOf = [] {
    int64_t p = 1;
    for (int i = 0; i < D; ++i)
        p *= 10;
    return p;
}();

// v in units of 10^-D, rounded half away from zero, clamped as AppendFixed.
template <int D>
inline int64_t ScaledWith(double v) {
    static_assert(D >= 0 && D <= 6);
    if (!(std::fabs(v) <= 1e9)) [[unlikely]]
        v = v > 0 ? 1e9 : (v < 0 ? -1e9 : 0);  // NaN: 0
    const double s = v * double(kScaleOf<D>);
    // Half away from zero without a branch on the sign (-0 gives 0 either way).
    return int64_t(s + std::copysign(0.5, s));
}

// "00" to "99": two digits a division, half the divisions of one digit at
// a time (positions have four decimals, and there are millions of them).
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *PutDigitPair(char *p, uint64_t v) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * v, 2);
    return p;
}

// n units of 10^-D as a decimal, trailing zeros dropped, written right to
// left so that it ends just before `end`; where it begins. At most 21
// characters: with D known the divisions become multiplications.
template <int D>
inline char *ComposeScaled(char *end, int64_t n) {
    constexpr uint64_t kScale = uint64_t(kScaleOf<D>);
    char *p = end;
    const bool negative = n < 0;
    uint64_t u = negative ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    if constexpr (D > 0) {
        uint64_t frac = u % kScale;
        u /= kScale;
        if (frac != 0) {
            int len = D;
            while (frac % 10 == 0) {
                frac /= 10;
                --len;
            }
            // `frac` has `len` digits, leading zeros included.
            for (; len >= 2; len -= 2) {
                p = PutDigitPair(p, frac % 100);
                frac /= 100;
            }
            if (len)
                *--p = char('0' + frac);
            *--p = '.';
        }
    }
    while (u >= 100) {
        p = PutDigitPair(p, u % 100);
        u /= 100;
    }
    if (u >= 10)
        p = PutDigitPair(p, u);
    else
        *--p = char('0' + u);
    if (negative)
        *--p = '-';
    return p;
}

// A number composed at the middle of a 64-byte buffer, so that the buffer
// version copies a fixed 32 bytes in one move.
struct Composed {
    char buf[64];
    char *end = buf + 32;
    char *begin = end;
};

inline void AppendComposed(std::string &out, const Composed &c) {
    out.append(c.begin, size_t(c.end - c.begin));
}
inline void AppendComposed(AppendBuffer &out, const Composed &c) {
    char *to = out.Room(32);
    std::memcpy(to, c.begin, 32);
    out.Advance(to + (c.end - c.begin));
}

// n units of 10^-D as a decimal, trailing zeros dropped.
template <int D, typename Out>
inline void AppendScaledWith(Out &out, int64_t n) {
    Composed c;
    c.begin = ComposeScaled<D>(c.end, n);
    AppendComposed(out, c);
}

template <int D, typename Out>
inline void AppendFixedWith(Out &out, double v) {
    AppendScaledWith<D>(out, ScaledWith<D>(v));
}

}  // namespace detail

// Into a std::string or an AppendBuffer.
template <typename Out>
inline void AppendInt(Out &out, int64_t v) {
    detail::AppendScaledWith<0>(out, v);
}

// v rounded to `decimals` (0..6) places; values beyond the range PDF readers
// accept are clamped, NaN writes 0.
template <typename Out>
inline void AppendFixed(Out &out, double v, int decimals = 4) {
    switch (decimals) {
        case 0:
            return detail::AppendFixedWith<0>(out, v);
        case 1:
            return detail::AppendFixedWith<1>(out, v);
        case 2:
            return detail::AppendFixedWith<2>(out, v);
        case 3:
            return detail::AppendFixedWith<3>(out, v);
        case 5:
            return detail::AppendFixedWith<5>(out, v);
        case 6:
            return detail::AppendFixedWith<6>(out, v);
        default:
            return detail::AppendFixedWith<4>(out, v);
    }
}

}  // namespace qrp::pack::output
