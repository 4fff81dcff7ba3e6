#include "pack/output/pdf_content.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <variant>

#include "pack/output/draw_style.h"
#include "pack/output/pdf_number.h"

namespace qrp::pack::output {
namespace {

using namespace std::string_view_literals;
using snapshot::Line;
using snapshot::PictureUse;
using snapshot::Rect;
using snapshot::TextRun;

// One byte of a literal string: parentheses and backslashes escaped, and a
// carriage return, which a reader would take for a line feed.
inline size_t PutStringByte(char *out, size_t at, char byte) {
    switch (byte) {
        case '(':
        case ')':
        case '\\':
            out[at] = '\\';
            out[at + 1] = byte;
            return at + 2;
        case '\r':
            out[at] = '\\';
            out[at + 1] = 'r';
            return at + 2;
        default:
            out[at] = byte;
            return at + 1;
    }
}

// 1 for the bytes PutStringByte escapes: a glyph's two bytes are checked
// with two look-ups and one branch.
constexpr std::array<uint8_t, 256> kEscaped = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned char byte : {'(', ')', '\\', '\r'})
        table[byte] = 1;
    return table;
}();

void AppendColor(AppendBuffer &out, uint32_t c, std::string_view op) {
    AppendFixed(out, Red(c), 3);
    out.push_back(' ');
    AppendFixed(out, Green(c), 3);
    out.push_back(' ');
    AppendFixed(out, Blue(c), 3);
    out += op;
}

}  // namespace

void ContentWriter::EndText() {
    if (state_.inText) {
        out_ += "ET\n"sv;
        state_.inText = false;
    }
}

void ContentWriter::Fill(uint32_t c) {
    if (state_.fill == int64_t(c))
        return;
    state_.fill = c;
    AppendColor(out_, c, " rg\n"sv);
}

void ContentWriter::Stroke(uint32_t c) {
    if (state_.stroke == int64_t(c))
        return;
    state_.stroke = c;
    AppendColor(out_, c, " RG\n"sv);
}

void ContentWriter::LineWidth(double w) {
    if (state_.lineWidth == w)
        return;
    state_.lineWidth = w;
    AppendFixed(out_, w, 5);
    out_ += " w\n"sv;
}

void ContentWriter::Dash(snapshot::LineStyle style, double width) {
    if (style == state_.dash && (style == snapshot::LineStyle::Solid || width == state_.dashWidth))
        return;
    state_.dash = style;
    state_.dashWidth = width;
    if (style == snapshot::LineStyle::Solid) {
        out_ += "[] 0 d\n"sv;
        return;
    }
    auto pattern = DashPattern(style, width);
    out_ += "["sv;
    AppendFixed(out_, pattern[0], 5);
    out_ += " "sv;
    AppendFixed(out_, pattern[1], 5);
    out_ += "] 0 d\n"sv;
}

void ContentWriter::PageMatrix(double scaleX, double scaleY, double heightPt) {
    AppendFixed(out_, 72 * scaleX, 5);
    out_ += " 0 0 "sv;
    AppendFixed(out_, -72 * scaleY, 5);
    out_ += " 0 "sv;
    AppendFixed(out_, heightPt, 4);
    out_ += " cm\n"sv;
}

void ContentWriter::MoveTo(int64_t dx, int64_t dy) {
    // Two slots a key, the one used last first: two moves of every row that
    // fall on one slot would otherwise push each other out.
    const uint64_t key =
        (uint64_t(dx) * 0x9E3779B97F4A7C15ULL + uint64_t(dy)) * 0xC2B2AE3D27D4EB4FULL;
    const size_t at = size_t(key >> 59) * 2;
    MoveText *found = &moves_[at];
    auto holds = [&](const MoveText &m) { return m.length != 0 && m.dx == dx && m.dy == dy; };
    if (!holds(*found) && holds(moves_[at + 1]))
        std::swap(moves_[at], moves_[at + 1]);
    MoveText &slot = *found;
    if (!holds(slot)) {
        moves_[at + 1] = slot;
        detail::Composed a, b;
        a.begin = detail::ComposeScaled<4>(a.end, dx);
        b.begin = detail::ComposeScaled<4>(b.end, dy);
        const size_t la = size_t(a.end - a.begin), lb = size_t(b.end - b.begin);
        constexpr std::string_view kTail = " Td\n[("sv;
        if (la + 1 + lb + kTail.size() > sizeof slot.text) {
            // Beyond what a slot holds (lengths are clamped far below): as it is.
            out_.append(a.begin, la);
            out_ += " "sv;
            out_.append(b.begin, lb);
            out_ += kTail;
            return;
        }
        char *p = slot.text;
        std::memcpy(p, a.begin, la);
        p += la;
        *p++ = ' ';
        std::memcpy(p, b.begin, lb);
        p += lb;
        std::memcpy(p, kTail.data(), kTail.size());
        p += kTail.size();
        slot.dx = dx;
        slot.dy = dy;
        slot.length = uint32_t(p - slot.text);
    }
    char *to = out_.Room(sizeof slot.text);
    std::memcpy(to, slot.text, sizeof slot.text);
    out_.Advance(to + slot.length);
}

void ContentWriter::SetFont(uint32_t face, uint32_t name, double size) {
    FontText &slot = fontTexts_[face & (fontTexts_.size() - 1)];
    if (slot.face != int64_t(face) || slot.size != size) {
        std::string text = "/F";
        AppendInt(text, name);
        text += ' ';
        AppendFixed(text, size, 5);
        text += " Tf\n";
        if (text.size() > sizeof slot.text) {
            out_ += text;
            return;
        }
        std::memcpy(slot.text, text.data(), text.size());
        slot.face = face;
        slot.size = size;
        slot.length = uint32_t(text.size());
    }
    char *to = out_.Room(sizeof slot.text);
    std::memcpy(to, slot.text, sizeof slot.text);
    out_.Advance(to + slot.length);
}

void ContentWriter::Text(const TextRun &run) {
    const ContentFace &face = faces_[run.face];
    PdfFont *font = face.font;
    const double size = run.sizePt / 72.0;  // inches

    if (!state_.inText) {
        out_ += "BT\n"sv;
        state_.inText = true;
        state_.lineMatrix = false;
    }
    Fill(run.color);
    if (state_.font != int64_t(run.face) || state_.fontSize != size) {
        state_.font = run.face;
        state_.fontSize = size;
        SetFont(run.face, face.name, size);
    }
    const int mode = face.syntheticBold ? 2 : 0;
    if (mode == 2) {
        Stroke(run.color);
        LineWidth(size * kBoldStroke);
    }
    if (state_.renderMode != mode) {
        state_.renderMode = mode;
        out_ += mode == 2 ? "2 Tr\n"sv : "0 Tr\n"sv;
    }
    const int64_t x = detail::ScaledWith<4>(run.x), y = detail::ScaledWith<4>(run.y);
    if (state_.lineMatrix && !state_.italicMatrix && !face.syntheticItalic) {
        // Relative to the last text; the matrix flips y.
        MoveTo(x - state_.tx, state_.ty - y);
    } else {
        out_ += face.syntheticItalic ? "1 0 0.21 -1 "sv : "1 0 0 -1 "sv;
        detail::AppendScaledWith<4>(out_, x);
        out_ += " "sv;
        detail::AppendScaledWith<4>(out_, y);
        out_ += " Tm\n[("sv;
        state_.lineMatrix = true;
        state_.italicMatrix = face.syntheticItalic;
    }
    state_.tx = x;
    state_.ty = y;

    // Glyphs advance by the font's widths; where the run's own advances
    // differ the drift is corrected once it reaches half a unit. The codes
    // are the glyph ids' two bytes in a literal string (half the bytes of
    // hex for deflate to read).
    const double perEm = 1000 / size;  // inches to 1/1000 em, once per run
    const size_t n = run.glyphs.size();
    const double total = n <= run.chars.size() && n <= run.advances.size()
                             ? ShowGlyphs<true>(*font, run, perEm)
                             : ShowGlyphs<false>(*font, run, perEm);
    out_ += ")] TJ\n"sv;

    if (run.underline || run.strikeOut) {
        const FaceData &d = font->data();
        EndText();
        if (run.underline)
            Rule(run.x, run.y - d.underlineOffset * size, total, d.underlineSize * size, run.color);
        if (run.strikeOut)
            Rule(run.x, run.y - d.strikeoutOffset * size, total, d.strikeoutSize * size, run.color);
    }
}

// The glyph codes of a text between "[(" and ")]", with the corrections of
// the drift; the sum of the run's advances. `kWhole`: the run has a
// character and an advance for every glyph (as the stream writer makes
// them), which spares a check of both for each glyph.
template <bool kWhole>
double ContentWriter::ShowGlyphs(PdfFont &font, const TextRun &run, double perEm) {
    // A glyph's codes take at most 4 bytes, a correction between glyphs at
    // most 2 + 21 + 2: room is made for a chunk of glyphs at a time.
    constexpr size_t kChunk = 256, kGlyphRoom = 4 + 25;
    const size_t n = run.glyphs.size();
    const uint32_t *glyphs = run.glyphs.data();
    const char32_t *chars = run.chars.data();
    const float *advances = run.advances.data();
    const size_t charCount = run.chars.size(), advanceCount = run.advances.size();
    double drift = 0;  // PDF position minus run position, 1/1000 em
    double total = 0;
    for (size_t chunk = 0; chunk < n; chunk += kChunk) {
        const size_t stop = std::min(n, chunk + kChunk);
        char *p = out_.Room((stop - chunk) * kGlyphRoom);
        for (size_t i = chunk; i < stop; ++i) {
            const char32_t ch = kWhole || i < charCount ? chars[i] : 0;
            const uint32_t g = font.Valid(glyphs[i]);
            const double width = font.Shown(g, ch);
            const char hi = char(g >> 8), lo = char(g & 0xFF);
            if (!(kEscaped[uint8_t(hi)] | kEscaped[uint8_t(lo)])) [[likely]] {
                p[0] = hi;
                p[1] = lo;
                p += 2;
            } else {
                p += PutStringByte(p, 0, hi);
                p += PutStringByte(p, 0, lo);
            }
            const double advance = kWhole || i < advanceCount ? advances[i] : 0;
            total += advance;
            drift += width - advance * perEm;
            if (std::fabs(drift) >= 0.5 && i + 1 < n) [[unlikely]] {
                detail::Composed c;
                c.begin = detail::ComposeScaled<1>(c.end, detail::ScaledWith<1>(drift));
                *p++ = ')';
                *p++ = ' ';
                const size_t length = size_t(c.end - c.begin);
                std::memcpy(p, c.begin, length);
                p += length;
                *p++ = ' ';
                *p++ = '(';
                drift = 0;
            }
        }
        out_.Advance(p);
    }
    return total;
}

void ContentWriter::Rule(double x, double y, double w, double h, uint32_t color) {
    Fill(color);
    AppendFixed(out_, x);
    out_ += " "sv;
    AppendFixed(out_, y, 5);
    out_ += " "sv;
    AppendFixed(out_, w);
    out_ += " "sv;
    AppendFixed(out_, h, 5);
    out_ += " re f\n"sv;
}

namespace {

using Segment = RuleSegment;

Segment Scaled(const Line &line) {
    return Segment{detail::ScaledWith<4>(line.x1), detail::ScaledWith<4>(line.y1),
                   detail::ScaledWith<4>(line.x2), detail::ScaledWith<4>(line.y2)};
}

// Solid rules of one look that continue each other on one line (the
// borders of a column's cells, row after row) become one rule: the same
// pixels, a fraction of the operators. Horizontal rules come first, then
// vertical ones, each in the order they were first drawn; slanted ones are
// left as they are. A rule is looked for among the last rules of its
// direction only, which holds a table's columns and keeps the work linear.
// The three lists are the caller's, kept with their room.
void MergeRules(const Line *const *lines, size_t count, std::vector<Segment> &vertical,
                std::vector<Segment> &horizontal, std::vector<Segment> &other) {
    constexpr size_t kLookBack = 64;
    vertical.clear();
    horizontal.clear();
    other.clear();
    // Joins [lo, hi] on the line at `at` to a rule it touches, else adds it.
    auto join = [](std::vector<Segment> &list, int64_t at, int64_t lo, int64_t hi,
                   bool isVertical) {
        const size_t stop = list.size() > kLookBack ? list.size() - kLookBack : 0;
        for (size_t i = list.size(); i-- > stop;) {
            Segment &s = list[i];
            int64_t &from = isVertical ? s.y1 : s.x1;
            int64_t &to = isVertical ? s.y2 : s.x2;
            if ((isVertical ? s.x1 : s.y1) == at && lo <= to && hi >= from) {
                from = std::min(from, lo);
                to = std::max(to, hi);
                return;
            }
        }
        list.push_back(isVertical ? Segment{at, lo, at, hi} : Segment{lo, at, hi, at});
    };
    for (size_t k = 0; k < count; ++k) {
        const Segment s = Scaled(*lines[k]);
        if (s.x1 == s.x2)
            join(vertical, s.x1, std::min(s.y1, s.y2), std::max(s.y1, s.y2), true);
        else if (s.y1 == s.y2)
            join(horizontal, s.y1, std::min(s.x1, s.x2), std::max(s.x1, s.x2), false);
        else
            other.push_back(s);
    }
}

// "x1 y1 m x2 y2 l\n", room made once.
void AppendSegment(AppendBuffer &out, const Segment &s) {
    char *p = out.Room(4 * 32 + 8);
    auto put = [&p](int64_t n, std::string_view after) {
        detail::Composed c;
        c.begin = detail::ComposeScaled<4>(c.end, n);
        std::memcpy(p, c.begin, 32);
        p += c.end - c.begin;
        std::memcpy(p, after.data(), after.size());
        p += after.size();
    };
    put(s.x1, " "sv);
    put(s.y1, " m "sv);
    put(s.x2, " "sv);
    put(s.y2, " l\n"sv);
    out.Advance(p);
}

}  // namespace

// The waiting rules: those of one look after another in one path.
void ContentWriter::FlushLines() {
    if (lines_.empty())
        return;
    EndText();
    for (size_t i = 0; i < lines_.size();) {
        const Line &first = *lines_[i];
        size_t end = i + 1;
        while (end < lines_.size() && lines_[end]->color == first.color &&
               lines_[end]->width == first.width && lines_[end]->style == first.style)
            ++end;
        if (i > 0)
            out_ += "S\n"sv;
        Stroke(first.color);
        LineWidth(first.width);
        Dash(first.style, first.width);
        // A dash pattern starts again with every rule: only solid ones join.
        if (first.style == snapshot::LineStyle::Solid && end - i > 1) {
            MergeRules(lines_.data() + i, end - i, vertical_, horizontal_, other_);
            for (const auto *list : {&horizontal_, &vertical_, &other_})
                for (const Segment &s : *list)
                    AppendSegment(out_, s);
        } else {
            for (size_t k = i; k < end; ++k)
                AppendSegment(out_, Scaled(*lines_[k]));
        }
        i = end;
    }
    out_ += "S\n"sv;
    lines_.clear();
}

void ContentWriter::RectOp(const Rect &rect) {
    const bool border = rect.lineWidth > 0;
    if (!rect.filled && !border)
        return;
    FlushLines();
    EndText();
    if (rect.filled)
        Fill(rect.fill);
    if (border) {
        Stroke(rect.stroke);
        LineWidth(rect.lineWidth);
        Dash(snapshot::LineStyle::Solid, 0);
    }
    AppendFixed(out_, rect.x);
    out_ += " "sv;
    AppendFixed(out_, rect.y);
    out_ += " "sv;
    AppendFixed(out_, rect.w);
    out_ += " "sv;
    AppendFixed(out_, rect.h);
    out_ += rect.filled ? (border ? " re B\n"sv : " re f\n"sv) : " re S\n"sv;
}

void ContentWriter::PictureOp(const PictureUse &use) {
    FlushLines();
    EndText();
    out_ += "q "sv;
    AppendFixed(out_, use.w);
    out_ += " 0 0 "sv;
    AppendFixed(out_, -use.h);
    out_ += " "sv;
    AppendFixed(out_, use.x);
    out_ += " "sv;
    AppendFixed(out_, use.y + use.h);
    out_ += " cm /Im"sv;
    AppendInt(out_, pictureNames_[use.picture]);
    out_ += " Do Q\n"sv;
}

void ContentWriter::Ops(const std::vector<snapshot::Op> &ops) {
    const snapshot::OpHandlers handle{
        [&](const TextRun &t) {
            if (Drawn(t))
                Text(t);
        },
        [&](const Line &l) { lines_.push_back(&l); },
        [&](const Rect &r) { RectOp(r); },
        [&](const PictureUse &p) {
            if (Drawn(p))
                PictureOp(p);
        },
    };
    for (const snapshot::Op &op : ops)
        std::visit(handle, op);
    FlushLines();
    EndText();
}

}  // namespace qrp::pack::output
