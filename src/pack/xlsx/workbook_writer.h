// An Excel workbook (.xlsx) of a generated report, written while the report
// is generated (a CellSink of the generation), with libxlsxwriter in its
// constant-memory mode: each finished row goes to disk, so a report of a
// million rows needs no more memory than one of a hundred.
//
// A list report becomes one table: the header band's texts above it, the
// column titles once (a title over several columns or rows a merged cell,
// as printed), the panes frozen under them, one row per data row with typed
// cells (numbers, currency and dates keep their values and carry the Excel
// format of their display format), the totals as formulas over the data
// rows whose cached values are the printed totals, the footer's texts
// below. Bands repeated at the top of a later page are written once.
//
// Merges in constant-memory mode: rows are written strictly in order, a row
// once left is on disk, and libxlsxwriter takes no merged range that ends in
// a row on disk (nor writes cells there). So the titles, the first rows of
// the sheet, are written whole, row by row (a merged range's first cell with
// its text, its other cells blank with its format), before any data row, and
// each range is declared while its last row is the one being written.
//
// Other reports (account, position, template reports) become their texts on
// a grid built from the texts' positions, page after page with a page break
// between pages; a text of a numeric field is a number. These are kept until
// the workbook closes: such reports are short.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pack/engine/cell_sink.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace qrp::pack::xlsx {

struct WorkbookOptions {
    std::string title;  // the sheet's name and the document's title
    bool list = true;   // a list report: a table; else texts on a grid
    // Page setup: a Windows paper code (the same numbers Excel uses; 0 or a
    // user paper: none), orientation, and either a print scale or fitting
    // the columns to the page width (a report printed at its automatic
    // scale).
    int paper = 0;
    bool landscape = false;
    int scale = 100;
    bool fitToWidth = false;
    std::string footer;      // the printed page footer, in Excel's &-codes
    std::string scratchDir;  // where libxlsxwriter keeps its row files
};

class WorkbookWriter final : public CellSink {
  public:
    explicit WorkbookWriter(WorkbookOptions options);
    ~WorkbookWriter() override;
    WorkbookWriter(const WorkbookWriter &) = delete;
    WorkbookWriter &operator=(const WorkbookWriter &) = delete;

    // Starts the workbook file at `path` (a scratch file of the caller).
    bool Open(const std::string &path, std::string *error);

    void Band(const CellBand &band) override;
    void Text(const CellText &text) override;
    bool WantsText(const FieldValue &value) const override;

    // Writes what is left and closes the file; false with a message when
    // the workbook could not be written.
    bool Close(std::string *error);

    // Rows written so far.
    uint32_t Rows() const { return row_; }

  private:
    struct OwnedText {
        CellText cell;
        // Owned copies of the views (a value's text is the text itself).
        std::string text, format;
    };
    struct Occurrence {
        CellBand band;
        std::vector<OwnedText> texts;
    };
    struct Column {
        double left = 0, right = 0;
        bool numeric = false;
    };

    void Flush();
    void PlaceList(Occurrence &occurrence);
    void Columns(const std::vector<OwnedText> &texts);
    void WriteBandRows(const Occurrence &occurrence);
    void WriteDataRow(const Occurrence &occurrence);
    void CloseList();
    void CloseGrid();
    std::pair<uint16_t, uint16_t> ColumnsOf(const CellText &cell) const;
    enum class StyleKind : uint8_t { Plain, Number, Date, WholeDate };
    struct CellStyle {
        lxw_format *format = nullptr;
        double divisor = 1;  // the value is divided by this (percent formats)
    };
    struct StyleMemo {
        StyleKind kind = StyleKind::Plain;
        int justify = 0;
        bool bold = false, wrap = false, ruled = false;
        std::string display;
        CellStyle style;
    };
    void WriteValue(uint32_t row, uint16_t col, const OwnedText &text, bool data);
    CellStyle StyleOf(uint16_t col, StyleKind kind, std::string_view display, const CellText &cell,
                      bool wrap);
    void WriteString(uint32_t row, uint16_t col, const std::string &text, lxw_format *format);
    lxw_format *FormatFor(const std::string &number_format, int justify, bool bold, bool wrap);
    void Check(int error);
    // False (and the workbook's error) when `rows` more rows pass Excel's limit.
    bool RoomFor(uint32_t rows);

    WorkbookOptions options_;
    lxw_workbook *workbook_ = nullptr;
    lxw_worksheet *sheet_ = nullptr;
    std::string error_;
    Occurrence current_;
    size_t used_ = 0;  // texts of current_ that belong to the band
    bool collecting_ = false;
    // The bands before the columns are known (a list), or every band (a grid).
    std::vector<Occurrence> pending_;
    std::vector<Column> columns_;
    std::map<int, uint16_t> columnOfField_;  // the data row's column of a field
    bool columnsKnown_ = false;
    uint32_t row_ = 0;  // the next row to write
    uint32_t firstDataRow_ = 0, lastDataRow_ = 0;
    bool anyData_ = false;
    uint32_t titleFirst_ = 0, titleLast_ = 0;
    bool titles_ = false;
    std::map<std::string, lxw_format *> formats_;
    std::vector<StyleMemo> styles_;  // by column: the style its last cell had
    std::vector<std::pair<uint16_t, const OwnedText *>> rowCells_;
    struct RowColumn {
        double left = 0, width = 0;
        uint16_t column = 0;
        bool set = false;
    };
    std::vector<RowColumn> rowColumns_;  // by the text's place in a data row
    std::string scratch_;                // a cleaned or cut text
    std::unique_ptr<char[]> rowFileBuffer_;
    bool cutWarned_ = false;
    bool ruled_ = false;  // cells written now get the table's thin borders
};

}  // namespace qrp::pack::xlsx
