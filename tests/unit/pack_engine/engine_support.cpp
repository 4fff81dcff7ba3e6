#include "engine_support.h"

namespace qrp::pack::testing {

FieldValue MemRows::Str(std::deque<std::string> &keep, std::string s) {
    keep.push_back(std::move(s));
    FieldValue v;
    v.type = FieldValue::Type::String;
    v.text = keep.back();
    return v;
}

FieldValue Int(int64_t v) {
    FieldValue f;
    f.type = FieldValue::Type::Integer;
    f.integer = v;
    return f;
}

FieldValue Float(double v) {
    FieldValue f;
    f.type = FieldValue::Type::Float;
    f.number = v;
    return f;
}

double FixedMeasure::Width(const Font &font, std::string_view utf8) {
    double w = 0;
    for (unsigned char c : utf8) {
        if (c < 0x80)
            w += 0.1;
        else if (c >= 0xC0)
            w += 0.2;  // one per lead byte
    }
    return w * font.Size / 10.0;
}

bool DrawnPage::Has(std::string_view text) const {
    return Count(text) > 0;
}

int DrawnPage::Count(std::string_view text) const {
    int n = 0;
    for (const auto &t : texts)
        n += t.text == text;
    return n;
}

}  // namespace qrp::pack::testing
