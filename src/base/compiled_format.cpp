/*
 * Formats numbers and dates with a format that is compiled once and then shared. Compile builds a
 * heap Body holding the text and its sections, and copies of a NumberFormat share that Body
 * through a pointer to const. Numbers become decimal digits and go through the compiled sections;
 * when AppendDigits returns false, the general format is appended instead.
 */
#include "base/compiled_format.h"

#include <cmath>

#include "base/decimal_digits.h"
#include "base/number_format.h"

namespace qrp {

// The text lives beside the sections that view it, on the heap, so copies of
// a NumberFormat never leave a view pointing into a moved string.
struct NumberFormat::Body {
    std::string text;
    numfmt::Compiled compiled;
};

// One empty format for the process: a default NumberFormat costs no allocation.
std::shared_ptr<const NumberFormat::Body> NumberFormat::EmptyBody() {
    static const std::shared_ptr<const Body> empty = [] {
        auto body = std::make_shared<Body>();
        body->compiled = numfmt::Compile(body->text);
        return std::shared_ptr<const Body>(std::move(body));
    }();
    return empty;
}

NumberFormat::NumberFormat() : body_(EmptyBody()) {}
NumberFormat::NumberFormat(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

// Compiles from the body's own copy of the text, never from the argument, because the sections
// keep views into what they were compiled from.
NumberFormat NumberFormat::Compile(std::string_view format) {
    if (format.empty())
        return NumberFormat();
    auto body = std::make_shared<Body>();
    body->text.assign(format);
    body->compiled = numfmt::Compile(body->text);
    return NumberFormat(std::move(body));
}

const std::string &NumberFormat::Text() const {
    return body_->text;
}

void NumberFormat::Format(double value, std::string &out) const {
    if (!std::isfinite(value) ||
        !numfmt::AppendDigits(body_->compiled, decimal::FromDouble(value), true, out)) {
        out.append(FloatToStr(value));
    }
}

// The amount stays an integer throughout: 125000 with scale 4 becomes the digits 125 with exponent
// 2, which is 12.5.
void NumberFormat::FormatCurr(int64_t ten_thousandths, std::string &out) const {
    if (!numfmt::AppendDigits(body_->compiled, decimal::FromScaled(ten_thousandths, 4), false, out))
        out.append(CurrToStr(ten_thousandths));
}

void NumberFormat::FormatInteger(int64_t value, std::string &out) const {
    if (!numfmt::AppendDigits(body_->compiled, decimal::FromScaled(value, 0), true, out))
        out.append(FloatToStr(static_cast<double>(value)));
}

void NumberFormat::AppendDisplayText(const DisplayValue &value, std::string &out,
                                     const FormatSettings &settings) const {
    if (Empty()) {
        out.append(DefaultDisplayText(value, settings));
        return;
    }
    switch (value.kind) {
        case DisplayKind::Integer:
            FormatInteger(value.whole, out);
            return;
        case DisplayKind::Float:
            Format(value.real, out);
            return;
        case DisplayKind::Currency:
            FormatCurr(value.whole, out);
            return;
        // Dates bypass the compiled sections: the raw text is read again as a date format on each
        // call.
        case DisplayKind::DateTime:
        case DisplayKind::Date:
        case DisplayKind::Time:
            out.append(FormatDateTime(Text(), value.real, settings));
            return;
    }
}

}  // namespace qrp
