// Test doubles: rows in memory, a measure with fixed advances, a sink that
// records what generation draws.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "pack/engine/page_sink.h"
#include "pack/engine/project.h"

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

struct DrawnText {
    std::string text;
    double left, top, width;
    snapshot::Justify justify;
    bool truncate;
};

struct DrawnPage {
    double width = 0, height = 0;
    int orientation = 0;
    std::vector<DrawnText> texts;
    std::vector<snapshot::DeferredText> deferred;
    std::vector<snapshot::Line> lines;
    bool Has(std::string_view text) const;
    int Count(std::string_view text) const;
};

class RecordingSink : public PageSink {
  public:
    std::vector<DrawnPage> pages;
    void BeginPage(double w, double h, int o) override { pages.push_back({w, h, o, {}, {}, {}}); }
    void Text(const Font &, std::string_view utf8, double left, double top, double width, double,
              snapshot::Justify justify, bool truncate) override {
        pages.back().texts.push_back({std::string(utf8), left, top, width, justify, truncate});
    }
    void Deferred(snapshot::DeferredText t) override { pages.back().deferred.push_back(t); }
    void Line(const snapshot::Line &l) override { pages.back().lines.push_back(l); }
    void Picture(const snapshot::Picture &, double, double, double, double) override {}
    void EndPage() override {}
};

}  // namespace qrp::pack::testing
