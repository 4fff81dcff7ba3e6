#include <algorithm>
#include <cstdint>

#include "pack/engine/text_measure.h"
#include "pack/fonts/font_manager.h"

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

// Punctuation that closes: no line may start with it.
bool ClosesLine(uint32_t cp) {
    switch (cp) {
        case 0xFF0C:  // ，
        case 0x3002:  // 。
        case 0x3001:  // 、
        case 0xFF1B:  // ；
        case 0xFF1A:  // ：
        case 0xFF1F:  // ？
        case 0xFF01:  // ！
        case 0xFF09:  // ）
        case 0xFF3D:  // ］
        case 0xFF5D:  // ｝
        case 0xFF0E:  // ．
        case 0xFF05:  // ％
        case 0x300B:  // 》
        case 0x3009:  // 〉
        case 0x300D:  // 」
        case 0x300F:  // 』
        case 0x3011:  // 】
        case 0x3015:  // 〕
        case 0x3017:  // 〗
        case 0x2019:  // ’
        case 0x201D:  // ”
        case 0x2026:  // …
        case 0x00B7:  // ·
        case 0x30FB:  // ・
        case 0x3005:  // 々
        case 0xFF5E:  // ～
        case ',':
        case '.':
        case ';':
        case ':':
        case '?':
        case '!':
        case ')':
        case ']':
        case '}':
        case '%':
            return true;
        default:
            return false;
    }
}

// Punctuation that opens: no line may end with it.
bool OpensLine(uint32_t cp) {
    switch (cp) {
        case 0xFF08:  // （
        case 0xFF3B:  // ［
        case 0xFF5B:  // ｛
        case 0x300A:  // 《
        case 0x3008:  // 〈
        case 0x300C:  // 「
        case 0x300E:  // 『
        case 0x3010:  // 【
        case 0x3014:  // 〔
        case 0x3016:  // 〖
        case 0x2018:  // ‘
        case 0x201C:  // “
        case '(':
        case '[':
        case '{':
            return true;
        default:
            return false;
    }
}

// A line may break between the characters `before` and `after`.
bool MayBreakBetween(uint32_t before, uint32_t after) {
    return !ClosesLine(after) && !OpensLine(before);
}

// Start of the UTF-8 sequence that ends right before byte `end`.
size_t PreviousStart(std::string_view s, size_t end) {
    size_t at = end;
    while (at > 0) {
        --at;
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80)
            break;
    }
    return at;
}

uint32_t CodePointAt(std::string_view s, size_t at) {
    size_t len = std::min(SequenceLength(static_cast<unsigned char>(s[at])), s.size() - at);
    return CodePoint(s.substr(at, len));
}

std::string_view TrimBlanksRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The shared font manager measures as every generation lane does: the lanes'
// managers take their faces and widths from it.
class SharedFontMeasure final : public TextMeasure {
  public:
    double Width(const Font &font, std::string_view utf8) override {
        return FontManager::Shared().Width(font, utf8);
    }
    double LineSpacing(const Font &font) override {
        return FontManager::Shared().LineSpacing(font);
    }
};

}  // namespace

std::vector<std::string> WrapText(TextMeasure &measure, const Font &font, std::string_view text,
                                  double width) {
    std::vector<std::string> lines;
    size_t lineStart = 0;                     // byte offset of the current line
    size_t breakAt = std::string_view::npos;  // a break opportunity inside the line
    double lineWidth = 0;
    uint32_t prevCp = 0;  // the character before the current one on this line
    bool prevIdeo = false;
    size_t i = 0;
    auto flush = [&](size_t end, size_t next) {
        lines.emplace_back(TrimBlanksRight(text.substr(lineStart, end - lineStart)));
        lineStart = next;
        breakAt = std::string_view::npos;
        lineWidth = 0;
        prevCp = 0;
        prevIdeo = false;
    };
    // After a break the characters from the new line's start up to `i` are
    // on the new line already.
    auto resume = [&]() {
        lineWidth = lineStart < i ? measure.Width(font, text.substr(lineStart, i - lineStart)) : 0;
        if (lineStart < i) {
            prevCp = CodePointAt(text, PreviousStart(text, i));
            prevIdeo = IsIdeographic(prevCp);
        }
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
        // Ideographic text breaks between any two characters, except before
        // closing and after opening punctuation (a line never starts with
        // "，" nor ends with "（").
        if (i > lineStart && (ideo || prevIdeo) && MayBreakBetween(prevCp, cp))
            breakAt = i;
        double w = measure.Width(font, ch);
        if (width > 0 && lineWidth + w > width && i > lineStart && (ch == " " || ch == "\t")) {
            // A blank that overflows is the break itself.
            flush(i, i + 1);
            i += 1;
            continue;
        }
        if (width > 0 && lineWidth + w > width && i > lineStart) {
            if (breakAt != std::string_view::npos && breakAt > lineStart) {
                flush(breakAt, breakAt);
                // Skip the blanks the break stood on.
                while (lineStart < text.size() && text[lineStart] == ' ')
                    ++lineStart;
            } else {
                // No opportunity on the line: cut where it overflows, moved
                // back over punctuation that must not start or end a line
                // while the line keeps a character; failing that, the
                // punctuation hangs past the width rather than start a line.
                auto allowed = [&](size_t at) {
                    return MayBreakBetween(CodePointAt(text, PreviousStart(text, at)),
                                           CodePointAt(text, at));
                };
                size_t cut = i;
                while (cut > lineStart && !allowed(cut))
                    cut = PreviousStart(text, cut);
                if (cut <= lineStart) {
                    cut = i;
                    while (cut < text.size() && !allowed(cut))
                        cut += std::min(SequenceLength(static_cast<unsigned char>(text[cut])),
                                        text.size() - cut);
                    i = cut;
                    if (cut < text.size() && (text[cut] == '\r' || text[cut] == '\n'))
                        continue;  // the line feed ends the line
                    flush(cut, cut);
                    continue;
                }
                flush(cut, cut);
            }
            resume();
            continue;  // re-examine this character on the new line
        }
        lineWidth += w;
        if (ch == " " || ch == "\t")
            breakAt = i + 1;
        prevCp = cp;
        prevIdeo = ideo;
        i += len;
    }
    if (lineStart < text.size() || lines.empty())
        flush(text.size(), text.size());
    return lines;
}

size_t PrintedLineCount(const Font &font, std::string_view text, double width) {
    if (text.empty())
        return 0;
    SharedFontMeasure measure;
    return WrapText(measure, font, text, width).size();
}

}  // namespace qrp::pack
