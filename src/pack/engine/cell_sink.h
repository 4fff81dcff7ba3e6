// What a spreadsheet needs of a generated report beyond its glyphs: the
// bands as they print, and their texts with the values behind them (a data
// field's typed value and display format, a total's number), handed on
// while the report is generated, so that an output can write typed cells
// without going back to the data or laying the report out again.
#pragma once

#include <string_view>

#include "pack/engine/row_source.h"

namespace qrp::pack {

// A band that begins to print; the texts that follow belong to it. Texts
// of a region or of the page outside any band follow a CellBand without id.
struct CellBand {
    const void *id = nullptr;  // the band; null: texts outside bands
    bool data = false;         // a data band, printed once per row
    bool repeats = false;      // printed again at the top of every page (column titles)
    bool repeated = false;     // this print is such a repetition
    int page = 0;              // from 1
    double top = 0;            // inches from the top of the page
};

enum class CellTotal : uint8_t { None, Count, Sum, Min, Max, Average };

// A text as printed, with its box on the page (inches).
struct CellText {
    double left = 0, top = 0, width = 0, height = 0;
    double lineHeight = 0;  // of the font; the text's first line hangs from the top
    // The printed text (a memo's whole text); empty for a field printed
    // alone whose value the sink takes instead (WantsText) when no page is
    // drawn.
    std::string_view text;
    bool bold = false;
    int justify = 0;  // 0 centre, 1 left, 2 right
    // A data field printed alone: its value (Null for anything else, also
    // for a field joined with other terms) and its display format.
    FieldValue value;
    std::string_view format;
    // The row source's field of such a text, or of the data a total
    // computes (its data column); -1 for none.
    int field = -1;
    // A calculated text: what it computes and its value as a number.
    CellTotal total = CellTotal::None;
    double totalValue = 0;
    // The text shows the page number: it differs from page to page.
    bool pageNumber = false;
};

class CellSink {
  public:
    virtual ~CellSink() = default;
    virtual void Band(const CellBand &band) = 0;
    virtual void Text(const CellText &text) = 0;
    // Whether a field printed alone with this value needs its printed
    // text; false when the value stands for it, so that a generation that
    // draws no page need not format it.
    virtual bool WantsText(const FieldValue &value) const {
        (void)value;
        return true;
    }
};

}  // namespace qrp::pack
