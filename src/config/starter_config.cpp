/*
 * Turns a dataset into a printable first configuration by measuring its rows, choosing a type and
 * width per column, and writing the result out as XML text. WriteStarterReport checks the request,
 * makes the folders and then runs the steps in order: PlanStarterColumns reads the rows,
 * StarterConfigText renders the columns, the configuration file is replaced, and the settings
 * entry is added last. A ColumnScan per field carries what the first pass over the rows learns
 * into the second pass and into the final choice of format and width. The measuring and the
 * written document share the same format constants, so a column is sized for the text it will
 * show.
 */
#include "config/starter_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/convert.h"
#include "base/diagnostics.h"
#include "pack/fonts/font_manager.h"
#include "xml/document.h"
#include "xml/file_io.h"

namespace qrp::config {

namespace {

// The faces and sizes the builders print titles and cells in when the
// configuration names no font.
constexpr const char *kFace = "Arial";
constexpr int kSize = 10;
// Room a cell needs beside its text: the builders inset the text by 0.02
// inch each side, and a little air keeps it off the rules.
constexpr double kCellPadding = 0.12;
// Also the width of a column with next to nothing in it: an empty text needs (0 + 0.12) * 25.4 =
// 3.05, rounded up to 4 mm, and is raised to 12.
constexpr int kMinLengthMm = 12;
// A column of long texts is cut at this width rather than pushing every
// other column off the paper; the user widens it where it matters.
constexpr int kMaxLengthMm = 100;

// These formats serve twice, in DisplayOf to measure the values and in StarterColumn::format to be
// written out. Changing one in only one of those places would make the widths disagree with the
// print.
constexpr const char *kIntegerFormat = "#,##0";
constexpr const char *kAmountFormat = "#,##0.00";
constexpr const char *kDateFormat = "yyyy-mm-dd";
constexpr const char *kDateTimeFormat = "yyyy-mm-dd hh:nn";

// The wider of the layout's screen measure and the printed advances: a
// column must hold its widest value on paper, where the cell cuts it.
double Width(std::string_view text) {
    // Built once, on the first call, since Width runs for every cell that is not null.
    static const pack::Font font{kFace, kSize, 0};
    return std::max(pack::TextWidthInches(kFace, kSize, 0, text),
                    pack::FontManager::Shared().Width(font, text));
}

// What a column has seen over the rows, to choose its type and width.
struct ColumnScan {
    double widest = 0;  // inches, of the display text
    bool timeOfDay = false;
    // Running total in the integer unit of AsCurrency, kept only to measure how wide the totals
    // row gets.
    int64_t currencySum = 0;
    // Once set, adding stops and currencySum holds a wrapped value that must not be formatted.
    bool currencyOverflow = false;
    double floatSum = 0;
};

// Prices and rates are amounts whose sum means nothing: their columns get
// no total.
bool IsPerUnit(std::string_view name) {
    // Only A to Z are lowered, byte by byte, so the UTF-8 bytes of Chinese names stay intact for
    // the search. The words match anywhere in the name: "UnitPrice" becomes "unitprice" and is
    // found by "price".
    std::string lower(name);
    for (char &c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view word : {"价", "率", "price", "rate"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

// The text a value is measured by. For dates it depends on scan.timeOfDay, so the scan of the
// whole column must be finished before the first call.
std::string DisplayOf(const host::Value &v, const ColumnScan &scan) {
    switch (v.type()) {
        case host::FieldType::Integer:
            return FormatInteger(kIntegerFormat, v.AsInteger());
        case host::FieldType::Currency:
            return FormatCurr(kAmountFormat, v.AsCurrency());
        case host::FieldType::Float:
            return FormatFloat(kAmountFormat, v.AsFloat());
        case host::FieldType::DateTime:
            return FormatDateTime(scan.timeOfDay ? kDateTimeFormat : kDateFormat, v.AsDateTime());
        default:
            return v.Text();
    }
}

// The value counts days, so a whole number is midnight and shows as a date alone: 45000.0 gives
// false, 45000.5 gives true. Infinite and NaN values count as having no time.
bool HasTimeOfDay(const host::Value &v) {
    const double days = v.AsDateTime();
    return std::isfinite(days) && days != std::floor(days);
}

// Inches of text to whole millimetres of column, rounded up so that the text is not cut by the
// rounding. A 1 inch text gives 1.12 * 25.4 = 28.45, so 29 mm; a 5 inch text gives 131 and is held
// at 100.
int LengthOf(double inches) {
    const int mm = static_cast<int>(std::ceil((inches + kCellPadding) * 25.4));
    return std::clamp(mm, kMinLengthMm, kMaxLengthMm);
}

// Escapes for both element text and double-quoted attributes, which is why the single quote can
// stay. Line breaks and tabs become character references because an XML parser turns literal ones
// in an attribute into spaces.
void AppendEscaped(std::string &out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                out += c;
        }
    }
}

std::string Escaped(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

// Any failure of stat counts as absent, and a directory counts as existing.
bool FileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string FileName(const std::string &path) {
    return std::filesystem::path(path).filename().string();
}

// The settings entry for the configuration: a new file, or the entry added
// to (or, when asked, replacing the one of) an existing file.
bool WriteSettingsEntry(const std::string &settings_file, const std::string &config_file,
                        bool overwrite, std::string &message) {
    xml::Document doc;
    xml::Node root;
    if (FileExists(settings_file)) {
        auto loaded = xml::Document::Load(settings_file);
        if (!loaded) {
            message = "打印机配置文件错误！" + loaded.error;
            return false;
        }
        // The root is taken only after the move, so that it belongs to the document that is edited
        // and saved below.
        doc = std::move(*loaded.document);
        root = doc.Root();
        // A well-formed file of another kind is refused here, before anything is changed in it.
        if (!root || root.Name() != "PrinterSet") {
            message = "打印机配置文件错误！" + settings_file + " 的根元素不是 PrinterSet";
            return false;
        }
    } else {
        root = doc.CreateRoot("PrinterSet");
    }
    // Entries are keyed by the file name without its folder, so configurations of the same name in
    // different folders share one entry.
    const std::string name = FileName(config_file);
    for (xml::Node entry : root.ChildElements()) {
        xml::Node entry_name = entry.FirstChildElement("Name");
        if (!entry_name || entry_name.Text() != name)
            continue;
        // Returning before Save leaves the settings file untouched.
        if (!overwrite)
            return true;  // the stored choices of the user stay
        entry.Remove();
    }
    xml::Node entry = root.AppendChild("Report");
    entry.AppendChild("Name").SetText(name);
    xml::Node printer = entry.AppendChild("Printer");
    // Values that change nothing: an empty DriverName keeps the printer, ScaleType 0 uses the
    // layout's own scale and so ignores Scale, and an empty SortFields holds no sort keys.
    static constexpr std::pair<const char *, const char *> kDefaults[] = {
        {"DriverName", ""}, {"Paper", "A4"},  {"Bins", ""},
        {"ScaleType", "0"}, {"Scale", "100"}, {"Orient", "0"},
        {"OffSetY", "0"},   {"OffSetX", "0"}, {"SortFields", ""}};
    for (const auto &[element, value] : kDefaults)
        printer.AppendChild(element).SetText(value);
    if (const xml::Status saved = doc.Save(settings_file); !saved) {
        message = "保存打印机配置文件失败！" + saved.message();
        return false;
    }
    return true;
}

}  // namespace

// Reads the rows twice, because the width of a date depends on whether any row of its column has a
// time. If First fails, the passes are skipped and the widths come from the titles alone.
std::vector<StarterColumn> PlanStarterColumns(host::DataSet &data) {
    const std::vector<host::Field> &fields = data.Fields();
    // Parallel to fields: index j means the same column in both, and in FieldValue.
    std::vector<ColumnScan> scans(fields.size());
    // A dataset the host filled starts inactive; the job opens it again to print.
    if (!data.Active())
        (void)data.Open();
    // Dates first: whether a column shows the time decides its width.
    if (data.First().ok()) {
        for (; !data.Eof(); (void)data.Next()) {
            for (size_t j = 0; j < fields.size(); ++j) {
                const host::Value v = data.FieldValue(static_cast<int>(j));
                if (v.IsNull())
                    continue;
                ColumnScan &scan = scans[j];
                // One value with a time settles it for the whole column, so later rows need no
                // check.
                if (v.type() == host::FieldType::DateTime && !scan.timeOfDay)
                    scan.timeOfDay = HasTimeOfDay(v);
                // The overflow flag is tested before the addition, so nothing is added to a sum
                // that has already wrapped.
                if (v.type() == host::FieldType::Currency && !scan.currencyOverflow &&
                    __builtin_add_overflow(scan.currencySum, v.AsCurrency(), &scan.currencySum))
                    scan.currencyOverflow = true;
                if (v.type() == host::FieldType::Float)
                    scan.floatSum += v.AsFloat();
            }
        }
    }
    if (data.First().ok()) {
        for (; !data.Eof(); (void)data.Next()) {
            for (size_t j = 0; j < fields.size(); ++j) {
                const host::Value v = data.FieldValue(static_cast<int>(j));
                // A null adds no width, so a column of nulls is as wide as its title needs.
                if (!v.IsNull())
                    scans[j].widest = std::max(scans[j].widest, Width(DisplayOf(v, scans[j])));
            }
        }
    }
    (void)data.First();

    std::vector<StarterColumn> columns;
    for (size_t j = 0; j < fields.size(); ++j) {
        const host::Field &field = fields[j];
        ColumnScan &scan = scans[j];
        StarterColumn c;
        c.field = field.name;
        c.title = field.name;
        c.align = "Left";
        c.type = "RvString";
        // The title is printed above the values in a list, so it sets the least width.
        double widest = std::max(scan.widest, Width(c.title));
        switch (field.type) {
            case host::FieldType::Integer:
                c.type = "RvInt";
                c.format = kIntegerFormat;
                c.align = "Right";
                break;
            case host::FieldType::Currency:
                c.type = "RvCurrency";
                c.format = kAmountFormat;
                c.align = "Right";
                // The total can be wider than any cell: ten values of 999.00 each take six
                // characters, their sum 9,990.00 takes eight. After an overflow a fixed large
                // amount is measured in place of the unusable sum.
                c.summed = !IsPerUnit(field.name);
                if (c.summed)
                    widest =
                        std::max(widest, Width(scan.currencyOverflow
                                                   ? FormatFloat(kAmountFormat, 9.2e14)
                                                   : FormatCurr(kAmountFormat, scan.currencySum)));
                break;
            case host::FieldType::Float:
                c.type = "RvFloat";
                c.format = kAmountFormat;
                c.align = "Right";
                c.summed = !IsPerUnit(field.name);
                if (c.summed)
                    widest = std::max(widest, Width(FormatFloat(kAmountFormat, scan.floatSum)));
                break;
            case host::FieldType::DateTime:
                c.type = "RvDate";
                c.format = scan.timeOfDay ? kDateTimeFormat : kDateFormat;
                break;
            // Other types keep the defaults set above: RvString, left-aligned, with an empty
            // format that StarterConfigText leaves out.
            default:
                break;
        }
        c.length_mm = LengthOf(widest);
        // The column stays in the list, so the positions the totals row counts by do not shift.
        // Clearing summed makes it part of an empty run there instead of a total.
        if (c.field.find('+') != std::string::npos || c.field.starts_with('\'')) {
            c.visible = false;
            c.summed = false;
            diag::Warn("字段 " + c.field +
                       " 的名称含有 + 或以引号开头，报表的数据表达式会把它拆开，这一列写为隐藏；"
                       "请在数据中改名");
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

// Builds the document as text. Field, title and format are escaped, but type and align are
// inserted as they are, so a caller must fill them with plain words as PlanStarterColumns does.
std::string StarterConfigText(const std::vector<StarterColumn> &columns, const std::string &title,
                              StarterKind kind) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<Report Title=\"" + Escaped(title) + "\" Type=\"" +
           (kind == StarterKind::List ? "RvCustom" : "RvAccount") + "\">\n";
    if (kind == StarterKind::List) {
        out +=
            "  <Band Type=\"Header\">\n"
            "    <Row Height=\"12\">\n"
            "      <Item Type=\"RvText\" Align=\"Center\" Font=\"Font:宋体;Size:16;Style:Bold\">" +
            Escaped(title) +
            "</Item>\n"
            "    </Row>\n"
            "  </Band>\n"
            "  <Band Type=\"DataTitle\">\n"
            "    <Row Type=\"RvTitleDetail\" Height=\"8\"/>\n"
            "  </Band>\n"
            "  <Band Type=\"DataView\">\n";
    } else {
        // The account kind has no title, heading or totals band; the row height sits on the data
        // band itself.
        out += "  <Band Type=\"DataView\" Height=\"8\">\n";
    }
    for (const StarterColumn &c : columns) {
        out += "    <DataField Field=\"" + Escaped(c.field) + "\" Title=\"" + Escaped(c.title) +
               "\" Visible=\"" + (c.visible ? "1" : "0") + "\" Length=\"" +
               std::to_string(c.length_mm) + "\" Type=\"" + c.type + "\"";
        if (!c.format.empty())
            out += " Format=\"" + Escaped(c.format) + "\"";
        out += " Align=\"" + c.align + "\"/>\n";
    }
    out += "  </Band>\n";
    const auto first_summed = std::find_if(columns.begin(), columns.end(),
                                           [](const StarterColumn &c) { return c.summed; });
    if (kind == StarterKind::List && first_summed != columns.end()) {
        // Items stand side by side from the left, each over Count columns:
        // the label takes the columns before the first amount, an empty item
        // every run of columns between amounts, so each sum stands under its
        // column.
        out += "  <Band Type=\"Total\">\n";
        // Takes a position from 0 and writes BeginIndex from 1. With five columns of which only
        // the fourth is summed, the items are BeginIndex 1 Count 3 with the label, BeginIndex 4
        // Count 1 as the total, and BeginIndex 5 Count 1 empty.
        auto item = [&out](size_t begin, size_t count, const char *type, std::string_view text) {
            out += "    <Item BeginIndex=\"" + std::to_string(begin + 1) + "\" Count=\"" +
                   std::to_string(count) + "\" Type=\"" + type + "\"";
            if (text.empty()) {
                out += "/>\n";
            } else {
                out += '>';
                AppendEscaped(out, text);
                out += "</Item>\n";
            }
        };
        const size_t lead = static_cast<size_t>(first_summed - columns.begin());
        // When the very first column is summed there is no room before it, and the row carries no
        // label.
        if (lead > 0)
            item(0, lead, "RvText", "合计");
        size_t j = lead;
        while (j < columns.size()) {
            if (columns[j].summed) {
                item(j, 1, "RvTotal", "");
                ++j;
                continue;
            }
            // Column j is known not to be summed here, so run moves at least one step and the
            // outer loop always advances.
            size_t run = j;
            while (run < columns.size() && !columns[run].summed)
                ++run;
            item(j, run - j, "RvText", "");
            j = run;
        }
        out += "  </Band>\n";
    }
    out += "</Report>\n";
    return out;
}

// The cheap checks come first, so a refused request reads no rows and creates no folders. The
// message is cleared at the start and stays empty on success.
bool WriteStarterReport(host::DataSet &data, const StarterRequest &request, std::string &message) {
    message.clear();
    if (request.config_file.empty()) {
        message = "没有指定要写入的配置文件！";
        return false;
    }
    if (data.Fields().empty()) {
        message = "数据集没有字段，无法生成报表配置！";
        return false;
    }
    if (!request.overwrite && FileExists(request.config_file)) {
        message = "配置文件已存在：" + request.config_file + "（不会覆盖）";
        return false;
    }
    std::string title = request.title;
    // For "reports/sales.xml" the title becomes "sales".
    if (title.empty())
        title = std::filesystem::path(request.config_file).stem().string();
    // A report of its own folder is the usual start: make the folders.
    for (const std::string *file : {&request.config_file, &request.settings_file}) {
        const std::filesystem::path dir = std::filesystem::path(*file).parent_path();
        std::error_code ec;
        // create_directories returns false for a folder that already exists, so is_directory is
        // asked first. A bare file name has an empty parent path and needs no folder.
        if (!file->empty() && !dir.empty() && !std::filesystem::is_directory(dir, ec) &&
            !std::filesystem::create_directories(dir, ec)) {
            message = "创建文件目录失败：" + dir.string() + "（" + ec.message() + "）";
            return false;
        }
    }
    const std::vector<StarterColumn> columns = PlanStarterColumns(data);
    const std::string text = StarterConfigText(columns, title, request.kind);
    if (const xml::Status written = xml::ReplaceFile(request.config_file, text); !written) {
        message = "保存配置文件失败！" + written.message();
        return false;
    }
    // The configuration is already on disk at this point, so a failure of the settings entry
    // returns false with the new configuration in place.
    if (!request.settings_file.empty() &&
        !WriteSettingsEntry(request.settings_file, request.config_file, request.overwrite, message))
        return false;
    return true;
}

}  // namespace qrp::config
