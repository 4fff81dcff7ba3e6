// Test helpers: rows in memory, a measure with fixed advances, and the
// generated stream read back as texts, lines and pictures per page.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "pack/engine/project.h"
#include "pack/engine/text_measure.h"
#include "pack/snapshot/page.h"

namespace qrp::pack::testing {

class MemRows : public RowSource {
  public:
    explicit MemRows(std::vector<std::string> names) : names_(std::move(names)) {}
    void Add(std::vector<FieldValue> row) { rows_.push_back(std::move(row)); }
    static FieldValue Str(std::deque<std::string> &keep, std::string s);
    size_t FieldCount() const override { return names_.size(); }
    std::string_view FieldName(size_t f) const override { return names_[f]; }
    size_t RowCount() const override { return rows_.size(); }
    FieldValue Value(size_t r, size_t f) const override { return rows_[r][f]; }

  private:
    std::vector<std::string> names_;
    std::vector<std::vector<FieldValue>> rows_;
};

FieldValue Int(int64_t v);
FieldValue Float(double v);

// Latin characters advance 0.1 inch, others 0.2 inch, at 10 points; lines are 0.2 inch.
class FixedMeasure : public TextMeasure {
  public:
    double Width(const Font &font, std::string_view utf8) override;
    double LineSpacing(const Font &font) override { return 0.02 * font.Size; }
};

// One placed text as the stream holds it: the runs of one line joined.
struct ReadText {
    std::string text;
    double x = 0;         // origin of the first glyph drawn
    double baseline = 0;  // inches from the page's top
    double end = 0;       // right end of the last glyph
    float sizePt = 0;
};

struct ReadPage {
    double width = 0, height = 0;
    int orientation = 0;
    std::vector<ReadText> texts;
    std::vector<snapshot::Line> lines;
    std::vector<snapshot::PictureUse> pictures;
    bool Has(std::string_view text) const { return Count(text) > 0; }
    int Count(std::string_view text) const;
    const ReadText *Find(std::string_view text) const;
};

struct ReadStream {
    std::string title;
    size_t pictureCount = 0;
    std::vector<ReadPage> pages;
};

// Opens the bytes with StreamReader (failing the test when it cannot) and
// joins each page's runs into texts: a run that starts on the same baseline
// where the previous one ended continues its text.
ReadStream ReadBack(const std::vector<uint8_t> &bytes);

}  // namespace qrp::pack::testing
