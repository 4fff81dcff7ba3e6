// The drawing operations of a generated page, as the page snapshot stream
// stores them and every output reads them. Lengths are inches from the top
// left corner of the page; text is already placed, justified and cut.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qrp::pack::snapshot {

enum class LineStyle : uint8_t { Solid, Dot, Dash };

// A face used by the stream's text runs (the stream keeps a table of them).
struct FaceRef {
    std::string file;
    int index = 0;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    std::string postscriptName;
};

// Glyphs of one face on one baseline.
struct TextRun {
    uint32_t face = 0;  // index into the stream's face table
    float sizePt = 10;
    double x = 0;        // origin of the first glyph on the baseline
    double y = 0;        // baseline
    uint32_t color = 0;  // 0xRRGGBB
    bool underline = false;
    bool strikeOut = false;
    std::vector<uint32_t> glyphs;
    std::vector<float> advances;  // inches
    std::u32string chars;         // one per glyph, for searching and copying
};

struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width = 1.0 / 96;  // inches
    LineStyle style = LineStyle::Solid;
    uint32_t color = 0;
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    double lineWidth = 1.0 / 96;  // 0: no border
    uint32_t stroke = 0;
    bool filled = false;
    uint32_t fill = 0xFFFFFF;
};

// A picture of the stream's picture table drawn into a box.
struct PictureUse {
    uint32_t picture = 0;
    double x = 0, y = 0, w = 0, h = 0;
};

// A picture stored once per stream: the file's bytes as loaded.
struct Picture {
    std::string format;  // "jpeg", "png", "bmp", "gif"
    std::vector<uint8_t> data;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

using Op = std::variant<TextRun, Line, Rect, PictureUse>;

// An overload set for std::visit over an Op, one function per kind: an
// output that does not handle a kind added to Op fails to compile instead of
// skipping its operations. (Give each kind its own exact type, not auto.)
template <typename... Handlers>
struct OpHandlers : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
OpHandlers(Handlers...) -> OpHandlers<Handlers...>;

struct Page {
    double width = 8.5;  // inches, as printed (orientation applied)
    double height = 11;
    int orientation = 1;  // 1 portrait, 2 landscape
    std::vector<Op> ops;
};

}  // namespace qrp::pack::snapshot
