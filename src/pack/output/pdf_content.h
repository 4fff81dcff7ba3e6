// A page's drawing operations as PDF content-stream operators; the glyphs
// shown are recorded in their fonts for the subsets and width tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/output/pdf_font.h"
#include "pack/output/pdf_number.h"
#include "pack/snapshot/page.h"

namespace qrp::pack::output {

// What content needs of a face: its font, how it is drawn and the number
// of its name in the page's resources (/F0, /F1 ...).
struct ContentFace {
    PdfFont *font = nullptr;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    uint32_t name = 0;
};

// A rule in content units (1/10000 inch), as it is written.
struct RuleSegment {
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// True when the content of a text run is drawn (and its face used).
inline bool Drawn(const snapshot::TextRun &run) {
    return !run.glyphs.empty() && run.sizePt > 0;
}
// True when a picture use is drawn.
inline bool Drawn(const snapshot::PictureUse &use) {
    return use.w > 0 && use.h > 0;
}

// Appends the content of `ops` to `out`. Every face of a drawn text run must
// have its font in `faces`, every picture drawn its name number (/Im0, /Im1
// ...) in `pictureNames`; both are indexed as the operations index faces and
// pictures.
class ContentWriter {
  public:
    // The content is in `out` once the writer is gone.
    ContentWriter(std::string &out, const std::vector<ContentFace> &faces,
                  const std::vector<uint32_t> &pictureNames)
        : out_(out), faces_(faces), pictureNames_(pictureNames) {}

    // The matrix that turns the operations' inches (y down, from the top
    // left corner) into points at the print scale on a page `heightPt` high.
    void PageMatrix(double scaleX, double scaleY, double heightPt);
    void Ops(const std::vector<snapshot::Op> &ops);

  private:
    // Graphics state already set in the content, to skip repeats.
    struct State {
        int64_t fill = -1, stroke = -1;
        double lineWidth = -1;
        snapshot::LineStyle dash = snapshot::LineStyle::Solid;
        double dashWidth = -1;
        bool inText = false;
        int64_t font = -1;
        double fontSize = -1;
        int renderMode = 0;
        // The text line matrix since BT, if set: its origin in 1/10000 inch,
        // so that a move to the next text is exact; italic runs set their
        // own skewed matrix each time.
        bool lineMatrix = false;
        bool italicMatrix = false;
        int64_t tx = 0, ty = 0;
    };

    void Text(const snapshot::TextRun &run);
    template <bool kWhole>
    double ShowGlyphs(PdfFont &font, const snapshot::TextRun &run, double perEm);
    void Rule(double x, double y, double w, double h, uint32_t color);
    void RectOp(const snapshot::Rect &rect);
    void PictureOp(const snapshot::PictureUse &use);
    void EndText();
    void FlushLines();
    void Fill(uint32_t c);
    void Stroke(uint32_t c);
    void LineWidth(double w);
    void Dash(snapshot::LineStyle style, double width);

    // Operators a page repeats, kept as they were written: a table's texts
    // move by the same few steps (the next column, the next row) and switch
    // between the same few fonts, so a move or a font costs a look-up and a
    // copy instead of composing its numbers again.
    struct MoveText {
        int64_t dx = 0, dy = 0;
        uint32_t length = 0;  // 0: empty
        char text[44]{};      // "dx dy Td\n[("
    };
    struct FontText {
        int64_t face = -1;
        double size = 0;
        uint32_t length = 0;
        char text[36]{};  // "/Fn size Tf\n"
    };
    void MoveTo(int64_t dx, int64_t dy);
    void SetFont(uint32_t face, uint32_t name, double size);

    AppendBuffer out_;
    std::array<MoveText, 64> moves_;
    std::array<FontText, 8> fontTexts_;
    const std::vector<ContentFace> &faces_;
    const std::vector<uint32_t> &pictureNames_;
    State state_;
    // Rules wait for the texts around them, so that a band's texts share one
    // text object and its rules are stroked as few paths; they are those of
    // the operations Ops is writing.
    std::vector<const snapshot::Line *> lines_;
    std::vector<RuleSegment> vertical_, horizontal_, other_;
};

}  // namespace qrp::pack::output
