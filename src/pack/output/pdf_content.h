// A page's drawing operations as PDF content-stream operators; the glyphs
// shown are recorded in their fonts for the subsets and width tables.
#pragma once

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
    void Rule(double x, double y, double w, double h, uint32_t color);
    void RectOp(const snapshot::Rect &rect);
    void PictureOp(const snapshot::PictureUse &use);
    void EndText();
    void FlushLines();
    void Fill(uint32_t c);
    void Stroke(uint32_t c);
    void LineWidth(double w);
    void Dash(snapshot::LineStyle style, double width);

    AppendBuffer out_;
    const std::vector<ContentFace> &faces_;
    const std::vector<uint32_t> &pictureNames_;
    State state_;
    // Rules wait for the texts around them, so that a band's texts share one
    // text object and its rules are stroked as few paths.
    std::vector<snapshot::Line> lines_;
    std::vector<RuleSegment> segments_;
};

}  // namespace qrp::pack::output
