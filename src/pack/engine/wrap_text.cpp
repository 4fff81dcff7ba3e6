#include <cstdint>

#include "pack/engine/text_measure.h"

namespace qrp::pack {

namespace {

// Length of the UTF-8 sequence starting with byte b (1 for stray bytes).
size_t SequenceLength(unsigned char b) {
    if (b >= 0xF0 && b < 0xF8)
        return 4;
    if (b >= 0xE0)
        return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0)
        return 2;
    return 1;
}

uint32_t CodePoint(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    switch (s.size()) {
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
        default:
            return b(0);
    }
}

// Characters after and before which a line may break without a blank.
bool IsIdeographic(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

std::string_view TrimBlanksRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> WrapText(TextMeasure &measure, const Font &font, std::string_view text,
                                  double width) {
    std::vector<std::string> lines;
    size_t lineStart = 0;                     // byte offset of the current line
    size_t breakAt = std::string_view::npos;  // a break opportunity inside the line
    double lineWidth = 0;
    double widthAtBreak = 0;
    bool prevIdeo = false;
    size_t i = 0;
    auto flush = [&](size_t end, size_t next) {
        lines.emplace_back(TrimBlanksRight(text.substr(lineStart, end - lineStart)));
        lineStart = next;
        breakAt = std::string_view::npos;
        lineWidth = 0;
        prevIdeo = false;
    };
    while (i < text.size()) {
        size_t len = std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string_view ch = text.substr(i, len);
        if (ch == "\r" || ch == "\n") {
            size_t next = i + 1;
            if (ch == "\r" && next < text.size() && text[next] == '\n')
                ++next;
            flush(i, next);
            i = next;
            continue;
        }
        // Blanks at the start of a wrapped line vanish.
        if (i == lineStart && (ch == " " || ch == "\t") && !lines.empty()) {
            lineStart = i + 1;
            i += 1;
            continue;
        }
        uint32_t cp = CodePoint(ch);
        bool ideo = IsIdeographic(cp);
        if (i > lineStart && (ideo || prevIdeo)) {
            breakAt = i;
            widthAtBreak = lineWidth;
        }
        double w = measure.Width(font, ch);
        if (width > 0 && lineWidth + w > width && i > lineStart && (ch == " " || ch == "\t")) {
            // A blank that overflows is the break itself.
            flush(i, i + 1);
            i += 1;
            continue;
        }
        if (width > 0 && lineWidth + w > width && i > lineStart) {
            if (breakAt != std::string_view::npos && breakAt > lineStart) {
                size_t cut = breakAt;
                double carried = lineWidth - widthAtBreak;
                flush(cut, cut);
                // Skip the blanks the break stood on.
                while (lineStart < text.size() && text[lineStart] == ' ')
                    ++lineStart;
                lineWidth =
                    lineStart <= i ? measure.Width(font, text.substr(lineStart, i - lineStart)) : 0;
                (void)carried;
            } else {
                flush(i, i);
            }
            continue;  // re-examine this character on the new line
        }
        lineWidth += w;
        if (ch == " " || ch == "\t") {
            breakAt = i + 1;
            widthAtBreak = lineWidth;
        }
        prevIdeo = ideo;
        i += len;
    }
    if (lineStart < text.size() || lines.empty())
        flush(text.size(), text.size());
    return lines;
}

}  // namespace qrp::pack
