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

// v rounded to `decimals` (0..6) places; values beyond the range PDF readers
// accept are clamped, NaN writes 0.
inline void AppendFixed(std::string &out, double v, int decimals = 4) {
    static constexpr int64_t kPow[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (!(v == v))
        v = 0;
    if (v > 1e9)
        v = 1e9;
    if (v < -1e9)
        v = -1e9;
    const int64_t p = kPow[decimals];
    double s = v * double(p);
    int64_t n = int64_t(s < 0 ? s - 0.5 : s + 0.5);
    if (n < 0) {
        out.push_back('-');
        n = -n;
    }
    AppendInt(out, n / p);
    int64_t frac = n % p;
    if (frac == 0)
        return;
    char buf[8];
    int len = decimals;
    while (frac % 10 == 0) {
        frac /= 10;
        --len;
    }
    for (int i = len - 1; i >= 0; --i) {
        buf[i] = char('0' + frac % 10);
        frac /= 10;
    }
    out.push_back('.');
    out.append(buf, size_t(len));
}

}  // namespace qrp::pack::output
