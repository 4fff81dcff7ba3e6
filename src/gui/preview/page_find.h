// Finding a text in generated pages: the characters the page snapshot
// stream keeps with every glyph run, read page by page (the stream is the
// only copy of the pages; nothing is laid out again). Runs that continue one
// another on a baseline read as one text, so a text found may cross the
// runs a fallback face splits it into. Case is ignored.
#pragma once

#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "pack/snapshot/page.h"
#include "pack/snapshot/stream.h"

namespace qrp::gui {

// Where a text was found: its page (from 1), its place in the page's text
// and the boxes (inches) of its glyphs, one per run it crosses.
struct FoundText {
    int page = 0;
    int offset = 0;
    int length = 0;
    std::vector<QRectF> boxes;
};

class PageFinder {
  public:
    explicit PageFinder(const pack::snapshot::StreamReader &reader) : reader_(reader) {}

    // The next occurrence after `from` (or from the start of `startPage`
    // when from is none), going on to the following pages and round to the
    // first; backward the one before it. None when the text is nowhere.
    std::optional<FoundText> Find(const QString &text, int startPage,
                                  const std::optional<FoundText> &from, bool backward);

    // The searchable text of page `page` (from 1).
    QString PageText(int page);

  private:
    struct Where {
        int op;
        int glyph;
    };
    bool Load(int page);
    std::optional<FoundText> Hit(int page, int offset, int length);

    const pack::snapshot::StreamReader &reader_;
    pack::snapshot::Page page_;
    int loaded_ = 0;
    QString text_;
    std::vector<Where> where_;  // per UTF-16 unit of text_, the glyph it came from
};

}  // namespace qrp::gui
