#include "pack/xlsx/workbook_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/diagnostics.h"
#include "pack/xlsx/number_format.h"

namespace qrp::pack::xlsx {

namespace {

// Excel's limit for the text of one cell, in UTF-16 units.
constexpr size_t kMaxCellText = 32767;
constexpr double kEps = 0.02;  // inches: boxes that meet are within this
constexpr size_t kRowFileBuffer = 256 * 1024;

// The length of the UTF-8 sequence at `at` when it is one a workbook can
// hold (well formed, no surrogate, no noncharacter U+FFFE/U+FFFF), else 0.
size_t ValidSequence(std::string_view in, size_t at) {
    const auto c = static_cast<unsigned char>(in[at]);
    const size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || at + n > in.size())
        return 0;
    char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(in[at + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    const bool ok = !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                    !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
    return ok ? n : 0;
}

bool KeptControl(unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

// How much of `in`, from its start, a workbook takes as it is.
size_t CleanPrefix(std::string_view in) {
    size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            if (!KeptControl(c))
                break;
            ++i;
            continue;
        }
        const size_t n = ValidSequence(in, i);
        if (n == 0)
            break;
        i += n;
    }
    return i;
}

// A text a workbook can hold: the file is XML, which takes neither bytes
// that are not UTF-8 nor control characters (a host's dataset may hand on
// either). Broken sequences become U+FFFD; control characters other than tab
// and line breaks are left out.
std::string CleanText(std::string_view in) {
    size_t i = CleanPrefix(in);
    std::string out(in.substr(0, i));
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            if (KeptControl(c))
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const size_t n = ValidSequence(in, i)) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// A text cut to Excel's limit on a character boundary; `cut` tells whether
// anything was left out.
std::string CutToCellLimit(const std::string &text, bool &cut) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const size_t u = n == 4 ? 2 : 1;
        if (units + u > kMaxCellText) {
            cut = true;
            return text.substr(0, i);
        }
        units += u;
        i += n;
    }
    cut = false;
    return text;
}

// A cell's text as libxlsxwriter takes it: the text itself when it is clean
// and within the limit (nearly every text is), else a cleaned, cut copy
// kept in `scratch`.
const char *CellString(const std::string &text, std::string &scratch, bool &cut) {
    cut = false;
    // Bytes bound the UTF-16 units from above.
    if (text.size() <= kMaxCellText && CleanPrefix(text) == text.size())
        return text.c_str();
    scratch = CutToCellLimit(CleanText(text), cut);
    return scratch.c_str();
}

// An Excel sheet name: at most 31 characters, none of []:*?/\, not empty.
std::string SheetName(const std::string &title) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < title.size() && chars < 31;) {
        const auto c = static_cast<unsigned char>(title[i]);
        const size_t n = std::min(title.size() - i, size_t(c < 0x80   ? 1
                                                           : c < 0xE0 ? 2
                                                           : c < 0xF0 ? 3
                                                                      : 4));
        if (n == 1 &&
            (std::string_view("[]:*?/\\'").find(title[i]) != std::string_view::npos || c < 0x20))
            out += '_';
        else
            out.append(title, i, n);
        i += n;
        ++chars;
    }
    return out.empty() ? "Sheet1" : out;
}

std::string ColumnName(uint16_t col) {
    std::string name;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// Column width in Excel's character units of a width in inches (96 dots an
// inch, 7 pixels a character and 5 of padding in the default font).
double WidthInCharacters(double inches) {
    return std::max(1.0, (inches * 96 - 5) / 7);
}

const char *TotalFunction(CellTotal total) {
    switch (total) {
        case CellTotal::Sum:
            return "SUM";
        case CellTotal::Count:
            return "COUNTA";
        case CellTotal::Average:
            return "AVERAGE";
        case CellTotal::Min:
            return "MIN";
        case CellTotal::Max:
            return "MAX";
        case CellTotal::None:
            break;
    }
    return nullptr;
}

// The index of the first of `starts` within `tolerance` of x, the starts
// sorted (clusters of nearly equal positions).
std::vector<double> Cluster(std::vector<double> values, double tolerance) {
    std::sort(values.begin(), values.end());
    std::vector<double> starts;
    for (double v : values)
        if (starts.empty() || v > starts.back() + tolerance)
            starts.push_back(v);
    return starts;
}

size_t ClusterOf(const std::vector<double> &starts, double v, double tolerance) {
    auto it = std::upper_bound(starts.begin(), starts.end(), v + tolerance);
    return it == starts.begin() ? 0 : size_t(it - starts.begin() - 1);
}

// Closing a workbook stamps its creation and modification times through
// gmtime(), whose result lives in one buffer of the process: workbooks
// exported on several threads close one at a time. Setting the document's
// `created` time does not help: libxlsxwriter 1.1 converts that time with
// gmtime() too.
lxw_error CloseWorkbook(lxw_workbook *workbook) {
    static std::mutex closing;
    const std::lock_guard<std::mutex> lock(closing);
    return workbook_close(workbook);
}

}  // namespace

WorkbookWriter::WorkbookWriter(WorkbookOptions options) : options_(std::move(options)) {}

WorkbookWriter::~WorkbookWriter() {
    // An abandoned workbook still frees what libxlsxwriter holds; its file
    // is the caller's scratch file.
    if (workbook_)
        CloseWorkbook(workbook_);
}

bool WorkbookWriter::Open(const std::string &path, std::string *error) {
    lxw_workbook_options lxw{};
    lxw.constant_memory = LXW_TRUE;
    lxw.tmpdir = options_.scratchDir.empty() ? nullptr : options_.scratchDir.data();
    lxw.use_zip64 = LXW_TRUE;
    workbook_ = workbook_new_opt(path.c_str(), &lxw);
    if (workbook_)
        sheet_ = workbook_add_worksheet(workbook_, SheetName(CleanText(options_.title)).c_str());
    if (!workbook_ || !sheet_) {
        if (error)
            *error = "无法创建 Excel 工作簿：" + path;
        return false;
    }
    // The sheet's rows go through a scratch file that is written once and
    // read back once at the close: with the stream's default buffer of a
    // page, that is a system call every 4 KB of XML, two for every ten
    // rows. The stream is not used yet, so it may still take a buffer.
    if (sheet_->optimize_tmpfile) {
        rowFileBuffer_ = std::make_unique<char[]>(kRowFileBuffer);
        std::setvbuf(sheet_->optimize_tmpfile, rowFileBuffer_.get(), _IOFBF, kRowFileBuffer);
    }
    // libxlsxwriter closes a constant-memory sheet's row file only when the
    // sheet holds a cell: a report that prints no text would leave it open.
    // A blank cell of the default format is one, and a first text
    // written in A1 takes its place.
    Check(worksheet_write_blank(sheet_, 0, 0, workbook_add_format(workbook_)));
    lxw_doc_properties properties{};
    const std::string title = CleanText(options_.title);
    properties.title = const_cast<char *>(title.c_str());
    workbook_set_properties(workbook_, &properties);
    return true;
}

void WorkbookWriter::Check(int error) {
    if (error != LXW_NO_ERROR && error_.empty())
        error_ = lxw_strerror(static_cast<lxw_error>(error));
}

bool WorkbookWriter::RoomFor(uint32_t rows) {
    if (uint64_t(row_) + rows <= LXW_ROW_MAX)
        return true;
    if (error_.empty())
        error_ = "报表的行数超过 Excel 工作表的 1048576 行";
    return false;
}

void WorkbookWriter::Band(const CellBand &band) {
    Flush();
    current_.band = band;
    used_ = 0;
    collecting_ = true;
}

void WorkbookWriter::Text(const CellText &cell) {
    if (!collecting_)
        return;
    // The texts of the band before are overwritten in place: a data row's
    // strings reuse the room of the row before, with no allocation a row.
    if (used_ == current_.texts.size())
        current_.texts.emplace_back();
    OwnedText &owned = current_.texts[used_++];
    owned.cell = cell;
    owned.text.assign(cell.text);
    owned.format.assign(cell.format);
    // The views would not survive the copies moving: the owned strings
    // stand for them, the printed text for a value's text (a string value
    // is written as the text it printed as).
    owned.cell.text = {};
    owned.cell.format = {};
    owned.cell.value.text = {};
}

void WorkbookWriter::Flush() {
    if (!collecting_)
        return;
    collecting_ = false;
    current_.texts.resize(used_);
    used_ = 0;
    if (options_.list) {
        PlaceList(current_);
    } else if (!current_.texts.empty()) {
        pending_.push_back(std::move(current_));
        current_ = {};
    }
}

void WorkbookWriter::PlaceList(Occurrence &occurrence) {
    // Texts outside bands are the page's own (page numbers); a band
    // repeated at the top of a page was written the first time.
    if (!occurrence.band.id || occurrence.band.repeated || occurrence.texts.empty())
        return;
    // A page number shows one page's: the sheet's printed footer counts pages.
    std::erase_if(occurrence.texts, [](const OwnedText &t) { return t.cell.pageNumber; });
    if (occurrence.texts.empty())
        return;
    if (occurrence.band.data) {
        if (!columnsKnown_) {
            Columns(occurrence.texts);
            for (Occurrence &before : pending_)
                WriteBandRows(before);
            pending_.clear();
        }
        WriteDataRow(occurrence);
    } else if (!columnsKnown_) {
        pending_.push_back(std::move(occurrence));
        occurrence = {};
    } else {
        WriteBandRows(occurrence);
    }
}

// The table's columns: the boxes of the texts of a data row, left to right.
void WorkbookWriter::Columns(const std::vector<OwnedText> &texts) {
    columnsKnown_ = true;
    for (const OwnedText &t : texts)
        columns_.push_back({t.cell.left, t.cell.left + t.cell.width, false});
    std::sort(columns_.begin(), columns_.end(),
              [](const Column &a, const Column &b) { return a.left < b.left; });
    for (const OwnedText &t : texts)
        if (t.cell.field >= 0)
            columnOfField_.emplace(t.cell.field, ColumnsOf(t.cell).first);
    if (columns_.empty())
        columns_.push_back({0, 1, false});
    for (size_t c = 0; c < columns_.size(); ++c) {
        Check(worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c),
                                   WidthInCharacters(columns_[c].right - columns_[c].left),
                                   nullptr));
    }
}

// The columns a box covers: those whose middle lies inside it; a box that
// covers none is in the column its middle falls in (or the nearest).
std::pair<uint16_t, uint16_t> WorkbookWriter::ColumnsOf(const CellText &cell) const {
    const double left = cell.left, right = cell.left + std::max(0.0, cell.width);
    int first = -1, last = -1;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const double middle = (columns_[c].left + columns_[c].right) / 2;
        if (middle >= left - kEps && middle <= right + kEps) {
            if (first < 0)
                first = int(c);
            last = int(c);
        }
    }
    if (first >= 0)
        return {uint16_t(first), uint16_t(last)};
    const double middle = (left + right) / 2;
    size_t best = 0;
    double distance = 1e300;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const double d = middle < columns_[c].left    ? columns_[c].left - middle
                         : middle > columns_[c].right ? middle - columns_[c].right
                                                      : 0;
        if (d < distance) {
            distance = d;
            best = c;
        }
    }
    return {uint16_t(best), uint16_t(best)};
}

// A band's texts as rows of the sheet: a row for every distinct top, a text
// over several columns or rows a merged cell. Cells are written row by row,
// as constant-memory mode needs.
void WorkbookWriter::WriteBandRows(const Occurrence &occurrence) {
    // The table is ruled as printed: its titles and its totals.
    ruled_ = options_.list &&
             (occurrence.band.repeats ||
              std::any_of(occurrence.texts.begin(), occurrence.texts.end(),
                          [](const OwnedText &t) { return t.cell.total != CellTotal::None; }));
    struct Unrule {
        bool &ruled;
        ~Unrule() { ruled = false; }
    } unrule{ruled_};
    // Rows end where texts end: a cell's text sits in the middle of its
    // cell (a title over two rows between them), its box ends with the cell.
    std::vector<double> bottoms;
    for (const OwnedText &t : occurrence.texts)
        bottoms.push_back(t.cell.top + std::max(0.0, t.cell.height));
    const std::vector<double> rows = Cluster(bottoms, kEps);
    if (rows.empty() || !RoomFor(uint32_t(rows.size())))
        return;
    struct Placed {
        const OwnedText *text;
        uint32_t r0, r1;
        uint16_t c0, c1;
        lxw_format *format;
    };
    std::vector<Placed> placed;
    std::set<std::pair<uint32_t, uint16_t>> taken;
    for (const OwnedText &t : occurrence.texts) {
        const uint32_t r1 =
            uint32_t(ClusterOf(rows, t.cell.top + std::max(0.0, t.cell.height), kEps));
        // It begins in the row its first line is in the middle of: a text
        // in the middle of a cell of two rows begins in the first.
        const double middle = t.cell.top + std::min(t.cell.lineHeight, t.cell.height) / 2;
        uint32_t r0 = 0;
        while (r0 < r1 && rows[r0] <= middle)
            ++r0;
        auto [c0, c1] = ColumnsOf(t.cell);
        // A cell another text has: this one takes the free columns after it.
        while (c0 <= c1 && taken.count({r0, c0}))
            ++c0;
        if (c0 > c1)
            continue;
        for (uint16_t c = c0; c <= c1; ++c) {
            if (taken.count({r0, c})) {
                c1 = uint16_t(c - 1);
                break;
            }
        }
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint16_t c = c0; c <= c1; ++c)
                taken.insert({r, c});
        lxw_format *format =
            FormatFor("", t.cell.justify, t.cell.bold, t.text.find('\n') != std::string::npos);
        placed.push_back({&t, r0, r1, c0, c1, format});
    }
    std::sort(placed.begin(), placed.end(),
              [](const Placed &a, const Placed &b) { return a.c0 < b.c0; });
    const bool titles = occurrence.band.repeats;
    if (titles) {
        if (!titles_)
            titleFirst_ = row_;
        titles_ = true;
        titleLast_ = row_ + uint32_t(rows.size()) - 1;
    }
    auto merged = [](const Placed &p) {
        return (p.r1 > p.r0 || p.c1 > p.c0) && p.text->cell.total == CellTotal::None &&
               p.text->cell.value.type == FieldValue::Type::Null;
    };
    for (uint32_t k = 0; k < rows.size(); ++k) {
        for (const Placed &p : placed) {
            if (k < p.r0 || k > p.r1)
                continue;
            for (uint16_t c = p.c0; c <= p.c1; ++c) {
                if (k == p.r0 && c == p.c0 && merged(p))
                    WriteString(row_ + k, c, p.text->text, p.format);
                else if (k == p.r0 && c == p.c0)
                    WriteValue(row_ + k, c, *p.text, false);
                else
                    Check(worksheet_write_blank(sheet_, row_ + k, c, p.format));
            }
        }
        // A range is declared while its last row is the one being written:
        // constant-memory mode takes no range that ends in a row on disk.
        // Declaring it writes its cells again, which changes nothing here
        // (the rows before are on disk, this row has the same text and
        // format already).
        for (const Placed &p : placed) {
            if (p.r1 != k || !merged(p))
                continue;
            bool cut = false;
            const char *text = CellString(p.text->text, scratch_, cut);
            Check(worksheet_merge_range(sheet_, row_ + p.r0, p.c0, row_ + p.r1, p.c1, text,
                                        p.format));
        }
    }
    row_ += uint32_t(rows.size());
}

void WorkbookWriter::WriteDataRow(const Occurrence &occurrence) {
    ruled_ = true;
    struct Unrule {
        bool &ruled;
        ~Unrule() { ruled = false; }
    } unrule{ruled_};
    if (!RoomFor(1))
        return;
    if (!anyData_)
        firstDataRow_ = row_;
    anyData_ = true;
    lastDataRow_ = row_;
    std::vector<std::pair<uint16_t, const OwnedText *>> &cells = rowCells_;
    cells.clear();
    // A data row's texts sit where they sat in the row before: their
    // columns are looked up again only when a box moved.
    if (rowColumns_.size() < occurrence.texts.size())
        rowColumns_.resize(occurrence.texts.size());
    for (size_t i = 0; i < occurrence.texts.size(); ++i) {
        const OwnedText &t = occurrence.texts[i];
        RowColumn &known = rowColumns_[i];
        if (!known.set || known.left != t.cell.left || known.width != t.cell.width) {
            known = {t.cell.left, t.cell.width, ColumnsOf(t.cell).first, true};
        }
        cells.emplace_back(known.column, &t);
    }
    std::sort(cells.begin(), cells.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    uint16_t last = 0;
    bool any = false;
    for (const auto &[col, text] : cells) {
        if (any && col == last)
            continue;  // one value a cell
        WriteValue(row_, col, *text, true);
        last = col;
        any = true;
    }
    ++row_;
}

lxw_format *WorkbookWriter::FormatFor(const std::string &number_format, int justify, bool bold,
                                      bool wrap) {
    const std::string key = number_format + '\x1f' + char('0' + justify) + (bold ? 'b' : '-') +
                            (wrap ? 'w' : '-') + (ruled_ ? 'r' : '-');
    auto it = formats_.find(key);
    if (it != formats_.end())
        return it->second;
    lxw_format *format = workbook_add_format(workbook_);
    if (!number_format.empty())
        format_set_num_format(format, number_format.c_str());
    format_set_align(format, justify == 1   ? LXW_ALIGN_LEFT
                             : justify == 2 ? LXW_ALIGN_RIGHT
                                            : LXW_ALIGN_CENTER);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    if (bold)
        format_set_bold(format);
    if (wrap)
        format_set_text_wrap(format);
    if (ruled_)
        format_set_border(format, LXW_BORDER_THIN);
    formats_.emplace(key, format);
    return format;
}

void WorkbookWriter::WriteString(uint32_t row, uint16_t col, const std::string &text,
                                 lxw_format *format) {
    bool cut = false;
    const char *kept = CellString(text, scratch_, cut);
    if (cut) {
        if (!cutWarned_) {
            diag::Warn("第 " + std::to_string(row + 1) + " 行 " + ColumnName(col) +
                       " 列的文字超过 Excel 单元格的 32767 个字符，只写入前 32767 个字符");
        }
        cutWarned_ = true;
    }
    // Written as a string, never as a formula: a text that begins with "="
    // stays the text it printed as.
    Check(worksheet_write_string(sheet_, row, col, kept, format));
}

WorkbookWriter::CellStyle WorkbookWriter::StyleOf(uint16_t col, StyleKind kind,
                                                  std::string_view display, const CellText &cell,
                                                  bool wrap) {
    // The cells of a column nearly always ask for the style of the cell
    // above: each column remembers its last, so that a data row neither
    // converts its display formats again nor looks its formats up.
    if (col >= styles_.size())
        styles_.resize(size_t(col) + 1);
    StyleMemo &memo = styles_[col];
    if (memo.style.format && memo.kind == kind && memo.justify == cell.justify &&
        memo.bold == cell.bold && memo.wrap == wrap && memo.ruled == ruled_ &&
        memo.display == display)
        return memo.style;
    std::string number_format;
    switch (kind) {
        case StyleKind::Number:
            number_format = ExcelNumberFormat(display);
            break;
        case StyleKind::Date:
            number_format = ExcelDateFormat(display);
            break;
        case StyleKind::WholeDate:
            number_format = "yyyy/m/d";
            break;
        case StyleKind::Plain:
            break;
    }
    memo.kind = kind;
    memo.justify = cell.justify;
    memo.bold = cell.bold;
    memo.wrap = wrap;
    memo.ruled = ruled_;
    memo.display.assign(display);
    memo.style.divisor = PercentDivisor(number_format);
    memo.style.format = FormatFor(number_format, cell.justify, cell.bold, wrap);
    return memo.style;
}

namespace {

// The values WriteValue writes as what they are, never by their text.
bool WrittenAsValue(const FieldValue &v) {
    switch (v.type) {
        case FieldValue::Type::Integer:
        case FieldValue::Type::Currency:
        case FieldValue::Type::Boolean:
            return true;
        case FieldValue::Type::Float:
            return std::isfinite(v.number);
        case FieldValue::Type::DateTime:
            return v.number >= 61 && std::isfinite(v.number);
        case FieldValue::Type::String:
        case FieldValue::Type::Null:
            break;
    }
    return false;
}

}  // namespace

bool WorkbookWriter::WantsText(const FieldValue &value) const {
    // A grid joins the texts that begin at one place into one cell: there a
    // value may become part of a text.
    return !options_.list || !WrittenAsValue(value);
}

void WorkbookWriter::WriteValue(uint32_t row, uint16_t col, const OwnedText &t, bool data) {
    const CellText &cell = t.cell;
    auto number = [&](double value, StyleKind kind) {
        if (data && col < columns_.size())
            columns_[col].numeric = true;
        const CellStyle style = StyleOf(col, kind, t.format, cell, false);
        Check(worksheet_write_number(sheet_, row, col, value / style.divisor, style.format));
    };
    if (cell.total != CellTotal::None && cell.total != CellTotal::Min &&
        cell.total != CellTotal::Max) {
        const char *function = TotalFunction(cell.total);
        // The data a total computes is its field's column, wherever the
        // total itself is printed.
        auto field = columnOfField_.find(cell.field);
        const uint16_t over = field != columnOfField_.end() ? field->second : col;
        if (anyData_ && over < columns_.size() && columns_[over].numeric && function) {
            const std::string range = ColumnName(over) + std::to_string(firstDataRow_ + 1) + ":" +
                                      ColumnName(over) + std::to_string(lastDataRow_ + 1);
            const std::string formula = std::string("=") + function + "(" + range + ")";
            const CellStyle style = StyleOf(col, StyleKind::Number, t.format, cell, false);
            Check(worksheet_write_formula_num(sheet_, row, col, formula.c_str(), style.format,
                                              cell.totalValue / style.divisor));
        } else {
            number(cell.totalValue, StyleKind::Number);
        }
        return;
    }
    const FieldValue &v = cell.value;
    switch (v.type) {
        case FieldValue::Type::Integer:
            number(static_cast<double>(v.integer), StyleKind::Number);
            return;
        case FieldValue::Type::Float:
            if (WrittenAsValue(v)) {
                number(v.number, StyleKind::Number);
                return;
            }
            break;
        case FieldValue::Type::Currency:
            number(static_cast<double>(v.integer) / 10000.0, StyleKind::Number);
            return;
        case FieldValue::Type::DateTime:
            // Days since 1899-12-30 are Excel's serial numbers from March 1900 on.
            if (WrittenAsValue(v)) {
                number(v.number, t.format.empty() && v.number == std::floor(v.number)
                                     ? StyleKind::WholeDate
                                     : StyleKind::Date);
                return;
            }
            break;
        case FieldValue::Type::Boolean:
            Check(worksheet_write_boolean(sheet_, row, col, v.integer != 0,
                                          StyleOf(col, StyleKind::Plain, {}, cell, false).format));
            return;
        case FieldValue::Type::String:
        case FieldValue::Type::Null:
            break;
    }
    if (t.text.empty())
        return;
    const bool wrap = t.text.find('\n') != std::string::npos;
    WriteString(row, col, t.text, StyleOf(col, StyleKind::Plain, {}, cell, wrap).format);
}

bool WorkbookWriter::Close(std::string *error) {
    if (!workbook_) {
        if (error)
            *error = "Excel 工作簿没有打开";
        return false;
    }
    Flush();
    if (options_.list)
        CloseList();
    else
        CloseGrid();

    if (options_.paper > 0 && options_.paper < 256)
        worksheet_set_paper(sheet_, uint8_t(options_.paper));
    if (options_.landscape)
        worksheet_set_landscape(sheet_);
    else
        worksheet_set_portrait(sheet_);
    if (!columns_.empty()) {
        // The paper's margins as the report keeps them.
        const double side = std::clamp(columns_.front().left, 0.2, 2.0);
        worksheet_set_margins(sheet_, side, side, 0.4, 0.5);
    }
    if (options_.fitToWidth)
        worksheet_fit_to_pages(sheet_, 1, 0);
    else if (options_.scale >= 10 && options_.scale <= 400 && options_.scale != 100)
        worksheet_set_print_scale(sheet_, uint16_t(options_.scale));
    if (!options_.footer.empty())
        Check(worksheet_set_footer(sheet_, options_.footer.c_str()));

    const lxw_error closed = CloseWorkbook(workbook_);
    workbook_ = nullptr;
    sheet_ = nullptr;
    if (closed != LXW_NO_ERROR && error_.empty())
        error_ = lxw_strerror(closed);
    if (!error_.empty()) {
        if (error)
            *error = "无法写入 Excel 工作簿：" + error_;
        return false;
    }
    return true;
}

void WorkbookWriter::CloseList() {
    if (!columnsKnown_) {
        // No data row: the columns are the lowest row of the column titles.
        const Occurrence *titles = nullptr;
        for (const Occurrence &o : pending_)
            if (o.band.repeats || !titles)
                titles = &o;
        std::vector<OwnedText> leaves;
        if (titles) {
            // The titles that end with the band: the last row's, and those
            // that reach down into it.
            double bottom = 0;
            for (const OwnedText &t : titles->texts)
                bottom = std::max(bottom, t.cell.top + t.cell.height);
            for (const OwnedText &t : titles->texts)
                if (t.cell.top + t.cell.height >= bottom - kEps)
                    leaves.push_back(t);
        }
        Columns(leaves);
        for (Occurrence &o : pending_)
            WriteBandRows(o);
        pending_.clear();
    }
    if (titles_) {
        worksheet_freeze_panes(sheet_, titleLast_ + 1, 0);
        Check(worksheet_repeat_rows(sheet_, titleFirst_, titleLast_));
    }
}

// Texts on a grid: columns where texts of the report begin, rows where
// texts of a page begin, a page break before every page but the first.
void WorkbookWriter::CloseGrid() {
    std::vector<double> lefts;
    double right = 0;
    for (const Occurrence &o : pending_) {
        for (const OwnedText &t : o.texts) {
            lefts.push_back(t.cell.left);
            right = std::max(right, t.cell.left + t.cell.width);
        }
    }
    const std::vector<double> starts = Cluster(lefts, 0.05);
    for (size_t c = 0; c < starts.size(); ++c) {
        const double end = c + 1 < starts.size() ? starts[c + 1] : std::max(right, starts[c] + 0.5);
        columns_.push_back({starts[c], end, false});
        Check(worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c),
                                   WidthInCharacters(end - starts[c]), nullptr));
    }
    std::map<int, std::vector<const OwnedText *>> pages;
    for (const Occurrence &o : pending_)
        for (const OwnedText &t : o.texts)
            pages[o.band.page].push_back(&t);
    std::vector<lxw_row_t> breaks;
    for (auto &[page, texts] : pages) {
        if (row_ > 0 && breaks.size() < 1023)
            breaks.push_back(row_);
        std::vector<double> tops;
        for (const OwnedText *t : texts)
            tops.push_back(t->cell.top);
        tops = Cluster(tops, 0.03);
        if (!RoomFor(uint32_t(tops.size())))
            break;
        std::vector<std::pair<std::pair<size_t, size_t>, const OwnedText *>> cells;
        for (const OwnedText *t : texts)
            cells.push_back(
                {{ClusterOf(tops, t->cell.top, 0.03), ClusterOf(starts, t->cell.left, 0.05)}, t});
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t i = 0; i < cells.size();) {
            size_t j = i + 1;
            while (j < cells.size() && cells[j].first == cells[i].first)
                ++j;
            const auto [r, c] = cells[i].first;
            if (j == i + 1) {
                WriteValue(row_ + uint32_t(r), uint16_t(c), *cells[i].second, false);
            } else {
                // Texts that begin at one place share its cell.
                OwnedText joined = *cells[i].second;
                joined.cell.value = {};
                joined.text.clear();
                for (size_t k = i; k < j; ++k) {
                    if (!joined.text.empty())
                        joined.text += ' ';
                    joined.text += cells[k].second->text;
                }
                WriteValue(row_ + uint32_t(r), uint16_t(c), joined, false);
            }
            i = j;
        }
        row_ += uint32_t(tops.size());
    }
    if (!breaks.empty()) {
        breaks.push_back(0);
        Check(worksheet_set_h_pagebreaks(sheet_, breaks.data()));
    }
}

}  // namespace qrp::pack::xlsx
