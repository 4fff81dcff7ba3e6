// Appending numbers to PDF content without printf: fixed point with a few
// decimals, trailing zeros dropped. Content streams hold millions of them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace qrp::pack::output {

inline void AppendInt(std::string &out, int64_t v) {
    char buf[24];
    char *end = buf + sizeof buf, *p = end;
    uint64_t u = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    out.append(p, size_t(end - p));
}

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
    if (!(v == v))
        v = 0;
    if (v > 1e9)
        v = 1e9;
    if (v < -1e9)
        v = -1e9;
    const double s = v * double(kScaleOf<D>);
    return int64_t(s < 0 ? s - 0.5 : s + 0.5);
}

// n units of 10^-D as a decimal, trailing zeros dropped.
template <int D>
inline void AppendScaledWith(std::string &out, int64_t n) {
    constexpr int64_t kScale = kScaleOf<D>;
    const bool negative = n < 0;
    uint64_t u = negative ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    char buf[32];
    char *const end = buf + sizeof buf;
    char *p = end;
    uint64_t frac = u % uint64_t(kScale);
    u /= uint64_t(kScale);
    if (frac != 0) {
        int len = D;
        while (frac % 10 == 0) {
            frac /= 10;
            --len;
        }
        for (int i = 0; i < len; ++i) {
            *--p = char('0' + frac % 10);
            frac /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        *--p = '-';
    out.append(p, size_t(end - p));
}

// Fixed point with D decimals, composed in a local buffer and appended at
// once: with D known the divisions become multiplications.
template <int D>
inline void AppendFixedWith(std::string &out, double v) {
    AppendScaledWith<D>(out, ScaledWith<D>(v));
}

}  // namespace detail

// v rounded to `decimals` (0..6) places; values beyond the range PDF readers
// accept are clamped, NaN writes 0.
inline void AppendFixed(std::string &out, double v, int decimals = 4) {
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
