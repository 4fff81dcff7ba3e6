// The general number format: 15 significant digits for floating values, the
// exact value for currency, fixed notation unless the number is very large or
// very small.
#include <charconv>
#include <cmath>

#include "base/convert.h"
#include "base/decimal_digits.h"

namespace qrp {
namespace {

constexpr int kGeneralPrecision = 15;
constexpr int kCurrencyPrecision = 19;

// d is already rounded to `precision` digits.
std::string GeneralText(const decimal::Digits &d, int precision) {
    if (d.IsZero())
        return "0";
    std::string out;
    out.reserve(32);
    if (d.negative)
        out.push_back('-');
    const int e = d.exponent;
    // The exponent bounds fixed notation: 0.00001234 is 0.1234 x 10^-4 and stays fixed, while a
    // value ten times smaller has exponent -5 and gets an "E".
    if (e <= precision && e >= -4) {
        if (e <= 0) {
            out.append("0.");
            out.append(static_cast<size_t>(-e), '0');
            out.append(d.digit, static_cast<size_t>(d.count));
        } else if (d.count <= e) {
            // A whole number keeps no trailing zeros in its digits, so they are added here: digits
            // 12 with exponent 5 give 12000.
            out.append(d.digit, static_cast<size_t>(d.count));
            out.append(static_cast<size_t>(e - d.count), '0');
        } else {
            out.append(d.digit, static_cast<size_t>(e));
            out.push_back('.');
            out.append(d.digit + e, static_cast<size_t>(d.count - e));
        }
        return out;
    }
    out.push_back(d.digit[0]);
    if (d.count > 1) {
        out.push_back('.');
        out.append(d.digit + 1, static_cast<size_t>(d.count - 1));
    }
    out.push_back('E');
    char buf[8];
    // One digit stands before the point instead of none, hence e - 1: 0.15 x 10^21 prints as
    // 1.5E20.
    const auto res = std::to_chars(buf, buf + sizeof buf, e - 1);
    out.append(buf, res.ptr);
    return out;
}

}  // namespace

std::string FloatToStr(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // NaN and infinities are handled above because FromDouble takes finite values.
    decimal::Digits d = decimal::FromDouble(value);
    decimal::RoundToSignificant(d, kGeneralPrecision);
    return GeneralText(d, kGeneralPrecision);
}

std::string CurrToStr(int64_t ten_thousandths) {
    // Needs no rounding: an int64 has at most 19 digits. Exponents run from -3 (0.0001) to 15, so
    // the result is in fixed notation.
    return GeneralText(decimal::FromScaled(ten_thousandths, 4), kCurrencyPrecision);
}

std::string IntToStr(int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace qrp
