/*
 * Compares a report configuration, its stored print settings and the data's columns with the way
 * they are read, and turns the differences into lines of text that name the element at fault.
 * CheckWhatIsRead runs the three parts in turn and joins their lines; CheckConfiguration chooses
 * the band checks by the root's Type. Those checks wrap a node in an Element, which puts the
 * node's label before each finding and adds it to one shared list. The XML is only read, but the
 * caller's device is asked to select paper and source, and the cursor of the caller's data set is
 * moved.
 */
#include "config_checks.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "base/convert.h"
#include "base/text.h"
#include "config/helpers.h"
#include "device/printer_device.h"
#include "host/dataset.h"
#include "settings/printer_settings.h"
#include "xml/document.h"

namespace quorprint {

namespace {

using qrp::Trim;
using qrp::xml::Node;
namespace config = qrp::config;
using Names = std::initializer_list<std::string_view>;
using Findings = std::vector<std::string>;

// Changes ASCII letters alone, whatever the locale, so the bytes of Chinese text in UTF-8 pass
// through as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Edit distance by the usual table, kept as a single row: inserting, deleting or replacing a byte
// costs 1. "titel" and "title" are 2 apart, as a swap of two letters counts as two replacements.
// It works on bytes, so a Chinese character weighs more than a letter.
size_t Distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Still the value of the previous row; it has to be saved before the next line
            // overwrites it, because it is the diagonal for the following column.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "（是不是 X？）" for the known name nearest to `name`, when one is near.
std::string Suggest(std::string_view name, Names known) {
    const std::string lower = Lower(Trim(name));
    std::string_view best;
    size_t best_distance = 0;
    for (std::string_view k : known) {
        const size_t d = Distance(lower, Lower(k));
        // Strictly smaller, so of two equally near names the one listed first is suggested.
        if (best.empty() || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    // Up to 8 bytes allow a distance of 2, 9 bytes allow 3 and 12 allow 4. "Hieght" is 2 away from
    // "Height" and gets the suggestion; a name further off than that gets none, as the hint would
    // mislead.
    const size_t allowed = std::max<size_t>(2, lower.size() / 3);
    if (best.empty() || best_distance > allowed)
        return {};
    return "（是不是 " + std::string(best) + "？）";
}

// Blanks around the value do not count, but the known words are taken as they stand, so they must
// be listed without any.
bool IsOneOf(std::string_view value, Names known) {
    return std::any_of(known.begin(), known.end(),
                       [&](std::string_view k) { return config::SameName(Trim(value), k); });
}

std::string Tag(const std::string &name) {
    std::string tag(1, '<');
    tag += name;
    tag += '>';
    return tag;
}

std::string Quoted(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + std::string(value) + "\"";
}

// The checks of one element, its findings prefixed by the element's name.
class Element {
  public:
    // Keeps a reference to the list, which must outlive the element. Several elements share one
    // list, so the findings come out in the order in which the checks report them.
    Element(Node node, std::string label, Findings &findings)
        : node_(node), label_(std::move(label)), findings_(findings) {}

    void Report(const std::string &text) { findings_.push_back(label_ + "：" + text); }

    // Attributes the builders do not read.
    void KnownAttributes(Names known) {
        for (const std::string &name : node_.AttributeNames()) {
            // Names are compared exactly, letter case included. An attribute written "height" is
            // therefore unknown, and Suggest, which lowers both sides, finds Height at distance 0.
            if (std::find(known.begin(), known.end(), name) == known.end())
                Report("未知属性 " + name + "，不会读取" + Suggest(name, known));
        }
    }

    // A value of a list of words (compared without letter case); an empty
    // one is reported only when required.
    void Word(std::string_view attribute, Names known, const std::string &meaning,
              bool required = false) {
        const std::string value = node_.Attribute(attribute);
        // A value of blanks alone counts as missing. meaning is the consequence for the print and
        // ends both messages, so callers word it to fit either.
        if (Trim(value).empty()) {
            if (required)
                Report("没有 " + std::string(attribute) + " 属性，" + meaning);
            return;
        }
        if (!IsOneOf(value, known))
            Report(Quoted(attribute, value) + " 不是已知的值，" + meaning + Suggest(value, known));
    }

    // read_as is message text: it tells the user which value is taken instead and is not computed
    // here, so it has to be kept in step with the reader. An empty or absent attribute is no
    // finding.
    void Number(std::string_view attribute, const char *read_as) {
        const std::string value = node_.Attribute(attribute);
        double number = 0;
        if (!value.empty() && !qrp::TryStrToFloat(value, number))
            Report(Quoted(attribute, value) + " 不是数字，读作 " + read_as);
    }

    void Integer(std::string_view attribute, const char *read_as) {
        const std::string value = node_.Attribute(attribute);
        int32_t number = 0;
        if (!value.empty() && !qrp::TryStrToInt(value, number))
            Report(Quoted(attribute, value) + " 不是整数，读作 " + read_as);
    }

    void Align() { Word("Align", {"Left", "Center", "Right"}, "按左对齐打印"); }

    void Percent(std::string_view attribute) {
        const std::string value = node_.Attribute(attribute);
        if (value.empty())
            return;
        std::string number = value;
        const size_t percent = number.find('%');
        double share = 0;
        // The sign becomes a blank instead of being cut off together with what follows it, so
        // trailing characters still reach the number test. "25%" turns into "25 " and is trimmed
        // to 25. A value without the sign, such as "25", is reported, and so are "0%" and "-5%".
        if (percent != std::string::npos)
            number[percent] = ' ';
        if (percent == std::string::npos || !qrp::TryStrToFloat(Trim(number), share) || share <= 0)
            Report(Quoted(attribute, value) + " 不是正的百分数（如 25%），按 10% 读取");
    }

    // Walks a list such as "Size:12;Style:Bold,Italic": items split at semicolons, each into key
    // and value at the colon, and the value of Style once more at commas. The font name itself is
    // not checked here.
    void Font() {
        const std::string spec = Trim(node_.Attribute("Font"));
        for (int n = 0;; ++n) {
            // The loop has no count to run to; an empty token means that the items are used up.
            const std::string item = config::GetToken(spec, ";", n);
            if (item.empty())
                break;
            // Skipped with continue, as stopping at a blank item would leave the ones after it
            // unchecked.
            if (item == ";" || Trim(item).empty())
                continue;
            const std::string key = Trim(config::GetToken(item, ":", 0));
            const std::string value = Trim(config::GetToken(item, ":", 1));
            if (config::SameName(key, "Size")) {
                int32_t size = 0;
                if (!qrp::TryStrToInt(value, size))
                    Report("Font 的 Size:" + value + " 不是整数，按 10 磅打印");
            } else if (config::SameName(key, "Style")) {
                for (int m = 0;; ++m) {
                    const std::string word = Trim(config::GetToken(value, ",", m));
                    if (word.empty())
                        break;
                    static const Names kStyles = {"Bold", "Italic", "Underline", "StrikeOut"};
                    // "Style:Bold,Itelic" passes Bold and reports Itelic, with Italic suggested at
                    // distance 1.
                    if (!IsOneOf(word, kStyles))
                        Report("Font 的 Style 不认识 " + word + Suggest(word, kStyles));
                }
            } else if (!config::SameName(key, "Font")) {
                Report("Font 中未知的项 " + key + "，不会读取" +
                       Suggest(key, {"Font", "Size", "Style"}));
            }
        }
    }

    Node node() const { return node_; }

  private:
    Node node_;
    std::string label_;
    Findings &findings_;
};

// Sections of a display format split at ";" outside quotes.
std::vector<std::string> Sections(std::string_view format) {
    // Starts with one empty section, so even an empty format yields one and callers can read
    // sections[0]. The quotes stay in the sections for Unquoted to remove: 0.00;'a;b'0 gives 0.00
    // and 'a;b'0, since the second semicolon is inside a literal.
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : format) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// Characters of a section outside its quoted literals.
std::string Unquoted(std::string_view section) {
    // A literal ends at the same kind of quote that opened it, and an unclosed one runs to the
    // end. From 0.0'a.b' this leaves 0.0, so the point of the literal is not counted as a decimal
    // point.
    std::string out;
    char quote = 0;
    for (char c : section) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

void CheckNumberFormat(Element &e, const std::string &format) {
    const std::vector<std::string> sections = Sections(format);
    if (sections.size() > 3)
        e.Report(Quoted("Format", format) + " 有 " + std::to_string(sections.size()) +
                 " 节，第 4 节起不用（正数;负数;零）");
    // The sections after the third have been reported above as unused, so their contents are not
    // looked at.
    for (size_t i = 0; i < sections.size() && i < 3; ++i) {
        const std::string bare = Unquoted(sections[i]);
        if (std::count(bare.begin(), bare.end(), '.') > 1) {
            e.Report(Quoted("Format", format) +
                     " 有多个小数点：只有第一个算数，后面的 . 都被忽略，小数位数与写的不同");
            // One finding covers the whole format; another section with the same mistake would
            // repeat the same line.
            return;
        }
    }
    // The negative and zero sections may well be plain text, as in 0.00;-0.00;'none', so a digit
    // placeholder is asked of the first section alone. An empty first section is passed over.
    const std::string first = Unquoted(sections[0]);
    if (!first.empty() && first.find_first_of("0#") == std::string::npos)
        e.Report(Quoted("Format", format) + " 没有数字占位符 0 或 #，印不出数值");
}

// A 0 or # outside quotes is taken as the mark of a number format; yyyy-mm-dd has neither.
void CheckDateFormat(Element &e, const std::string &format) {
    if (Unquoted(format).find_first_of("0#") != std::string::npos)
        e.Report(Quoted("Format", format) + " 是数字格式，日期列要用 yyyy-mm-dd 这样的日期格式");
}

// A Names value does not own its words. At namespace scope the array behind it lives as long as
// the program, so these lists can be passed around by value.
const Names kColumnTypes = {"RvString", "RvInt", "RvFloat", "RvCurrency", "RvDate"};
const Names kNumberTypes = {"RvInt", "RvFloat", "RvCurrency"};

void CheckFormatOfType(Element &e, std::string_view type, const std::string &format) {
    if (format.empty())
        return;
    if (IsOneOf(type, kNumberTypes))
        CheckNumberFormat(e, format);
    else if (IsOneOf(type, {"RvDate"}))
        CheckDateFormat(e, format);
}

// A column without a Field is named by its position, as in "DataField 第 3 列".
std::string ColumnLabel(Node column, size_t position) {
    const std::string field = column.Attribute("Field");
    return "DataField " + (field.empty() ? "第 " + std::to_string(position) + " 列" : field);
}

void CheckColumns(Node band, Findings &findings) {
    Element view(band, "Band Type=\"DataView\"", findings);
    view.KnownAttributes({"Type", "Height"});
    view.Number("Height", "0");
    size_t position = 0, columns = 0, visible = 0;
    for (const Node &child : band.ChildNodes()) {
        // Counted before anything is skipped, because every child node takes a column position.
        // With a non-element node between two columns, the second of them is at position 3.
        ++position;
        if (!child.IsElement())
            continue;
        if (child.Name() != "DataField") {
            findings.push_back("Band Type=\"DataView\" 第 " + std::to_string(position) + " 列 <" +
                               child.Name() + ">：不是 DataField，占一个列位置但不打印" +
                               Suggest(child.Name(), {"DataField"}));
            continue;
        }
        ++columns;
        Element e(child, ColumnLabel(child, position), findings);
        e.KnownAttributes(
            {"Field", "Title", "Visible", "Length", "Type", "Format", "Align", "Font"});
        if (child.Attribute("Field").empty())
            e.Report("没有 Field 属性，这一列印不出数据");
        // Compared without trimming: only the exact text 1 shows a column. A missing attribute, a
        // plain 0 and anything else are told apart because the first and last surprise the user,
        // while 0 is a choice.
        const std::string shown = child.Attribute("Visible");
        if (shown == "1")
            ++visible;
        else if (!child.HasAttribute("Visible"))
            e.Report("没有 Visible 属性，这一列不打印（1 显示，0 隐藏）");
        else if (shown != "0")
            e.Report(Quoted("Visible", shown) + " 隐藏这一列：只有 1 显示（0 隐藏）");
        e.Number("Length", "0：列表报表的列宽为 25.4 毫米，卡片报表不打印这一列");
        const std::string type = child.Attribute("Type");
        // With an empty Type the finding is about the Format that has no effect. CheckFormatOfType
        // then matches neither the number nor the date types, so the same format is not reported
        // twice.
        if (!type.empty())
            e.Word("Type", kColumnTypes, "数值按文字打印，Format 不起作用");
        else if (!child.Attribute("Format").empty())
            e.Report("没有 Type 属性，Format 不起作用" +
                     std::string("（RvInt、RvFloat、RvCurrency、RvDate）"));
        CheckFormatOfType(e, type, child.Attribute("Format"));
        e.Align();
        e.Font();
    }
    // A band without any DataField is not called hidden; that needs at least one column.
    if (columns > 0 && visible == 0)
        findings.push_back(
            "Band Type=\"DataView\"：所有列都隐藏（Visible 都不是 1），只打印页眉、页脚和页码");
}

void CheckTitles(Node band, Findings &findings) {
    size_t index = 0;
    for (const Node &row : band.ChildElements()) {
        ++index;
        const std::string label = "Band Type=\"DataTitle\" 第 " + std::to_string(index) + " 行";
        if (row.Name() != "Row") {
            // A name that differs from Row in case or outer blanks gets its own consequence, since
            // such a row is printed without taking title cells. Either way its cells are not
            // checked further.
            findings.push_back(label + " " + Tag(row.Name()) + "：标题行要写作 Row" +
                               (config::SameName(Trim(row.Name()), "Row")
                                    ? std::string("（大小写不同：印出但不占标题格）")
                                    : "，不会打印"));
            continue;
        }
        Element e(row, label, findings);
        e.KnownAttributes({"Type", "Height"});
        e.Word("Type", {"RvTitleText", "RvTitleParent", "RvTitleDetail", "RvTitleIndex"},
               "这一行只占高度、不打印", true);
        e.Number("Height", "0（7.62 毫米）");
        const std::string type = row.Attribute("Type");
        size_t cell_index = 0;
        for (const Node &cell : row.ChildElements()) {
            ++cell_index;
            Element c(cell, label + " 第 " + std::to_string(cell_index) + " 格", findings);
            // The row's Type decides what its cells must carry: a column range under
            // RvTitleParent, a share of the width under RvTitleText. Cells of other rows are
            // counted but not checked.
            if (config::SameName(type, "RvTitleParent")) {
                // The odd spelling is the one that is read, so it must not be corrected here.
                // "TitleField" is reported with TitleFiled suggested, 2 apart where 3 are allowed
                // for 10 bytes, and its attributes are still checked.
                if (cell.Name() != "TitleFiled")
                    c.Report(Tag(cell.Name()) + " 不是 TitleFiled（原样拼写），不占标题格" +
                             Suggest(cell.Name(), {"TitleFiled"}));
                c.KnownAttributes({"BeginIndex", "Count", "Type"});
                c.Integer("BeginIndex", "1");
                c.Integer("Count", "1");
                c.Word("Type", {"RvText", "RvParam"}, "不打印", true);
            } else if (config::SameName(type, "RvTitleText")) {
                c.KnownAttributes({"LengthBase", "Type", "Align", "Font"});
                c.Percent("LengthBase");
                c.Word("Type", {"RvText", "RvParam"}, "不打印", true);
                c.Align();
                c.Font();
            }
        }
    }
}

void CheckTotals(Node band, Findings &findings) {
    size_t index = 0;
    for (const Node &item : band.ChildElements()) {
        ++index;
        Element e(item, "Band Type=\"Total\" 第 " + std::to_string(index) + " 项", findings);
        e.KnownAttributes({"BeginIndex", "Count", "Type", "Format"});
        e.Integer("BeginIndex", "1");
        e.Integer("Count", "1");
        e.Word("Type", {"RvText", "RvTotal", "RvCount", "RvAverage", "RvMax", "RvMin"},
               "这一格不打印", true);
        // RvText items print words, so a Format on them is not held to the rules for numbers.
        if (!item.Attribute("Format").empty() &&
            !config::SameName(item.Attribute("Type"), "RvText"))
            CheckNumberFormat(e, item.Attribute("Format"));
    }
}

// The part that header, footer and nested line items share. The permitted types differ by place,
// so the caller passes them; Type itself is required everywhere.
void CheckTextItem(Element &e, Names types) {
    e.Word("Type", types, "不打印", true);
    e.Align();
    e.Font();
}

// Goes down as deep as the band is read: a Row holds its items directly, while a RowTable holds
// rows, these hold cells, and a cell of type RvLines holds lines of its own. Element names are
// matched here without regard to letter case, unlike the Band elements themselves.
void CheckHeaderFooter(Node band, const std::string &band_label, Findings &findings) {
    size_t index = 0;
    for (const Node &child : band.ChildElements()) {
        ++index;
        const std::string name = Trim(child.Name());
        const std::string label = band_label + " 第 " + std::to_string(index) + " 项 " + Tag(name);
        if (config::SameName(name, "Row")) {
            Element row(child, label, findings);
            row.KnownAttributes({"Height"});
            row.Number("Height", "0");
            for (const Node &item : child.ChildElements()) {
                Element e(item, label + " 的 " + Tag(item.Name()), findings);
                e.KnownAttributes({"Type", "Align", "Margin", "Font"});
                e.Number("Margin", "0");
                CheckTextItem(e, {"RvText", "RvParam"});
            }
        } else if (config::SameName(name, "RowTable")) {
            Element table(child, label, findings);
            table.KnownAttributes({"Height"});
            table.Number("Height", "0");
            for (const Node &row : child.ChildElements()) {
                Element r(row, label + " 的行 " + Tag(row.Name()), findings);
                r.KnownAttributes({"Height"});
                r.Number("Height", "0");
                for (const Node &cell : row.ChildElements()) {
                    Element c(cell, label + " 的格 " + Tag(cell.Name()), findings);
                    c.KnownAttributes({"LengthBase", "Height", "Type", "Align", "Font"});
                    c.Percent("LengthBase");
                    c.Number("Height", "0");
                    CheckTextItem(c, {"RvText", "RvParam", "RvLines", "RvNull"});
                    // Children of a cell of another type are left alone; they are looked at as
                    // lines just for RvLines.
                    if (!config::SameName(cell.Attribute("Type"), "RvLines"))
                        continue;
                    for (const Node &line : cell.ChildElements()) {
                        Element l(line, label + " 的行 " + Tag(line.Name()), findings);
                        l.KnownAttributes({"Height", "Type", "Align", "Font"});
                        l.Number("Height", "0");
                        CheckTextItem(l, {"RvText", "RvParam"});
                    }
                }
            }
        } else {
            findings.push_back(label + "：页眉页脚只读取 Row 和 RowTable，不会打印" +
                               Suggest(name, {"Row", "RowTable"}));
        }
    }
}

void CheckPosition(Node root, Findings &findings) {
    // Tests false until the first Band is stored, which is how the loop tells the first Band from
    // later ones.
    Node band;
    for (const Node &child : root.ChildElements()) {
        if (child.Name() != "Band") {
            findings.push_back(Tag(child.Name()) + "：位置报表只读取第一个 Band，不会打印" +
                               Suggest(child.Name(), {"Band"}));
        } else if (band) {
            findings.push_back("第二个 Band：位置报表只读取第一个 Band，不会打印");
        } else {
            band = child;
        }
    }
    if (!band)
        return;  // the build itself refuses it
    Element b(band, "Band", findings);
    b.KnownAttributes({"Type", "Width", "Height"});
    b.Number("Width", "0");
    b.Number("Height", "0");
    size_t index = 0;
    for (const Node &item : band.ChildNodes()) {
        // Counts nodes that are not elements too, so the number in the label is the place among
        // all child nodes of the Band.
        ++index;
        if (!item.IsElement())
            continue;
        Element e(item, "Band 第 " + std::to_string(index) + " 项 " + Tag(item.Name()), findings);
        e.KnownAttributes(
            {"Type", "IsMemo", "IsTrunc", "X", "Y", "Width", "Height", "Align", "Font", "BitName"});
        e.Word("Type", {"RvText", "RvParam", "RaveBitmap"}, "不打印", true);
        for (const char *flag : {"IsMemo", "IsTrunc"}) {
            const std::string value = Trim(item.Attribute(flag));
            // Empty, 0 and 1 pass. A value such as "true" is reported because it does not switch
            // the flag on.
            if (!value.empty() && value != "0" && value != "1")
                e.Report(Quoted(flag, value) + " 按 0 读取：只有 1 打开");
        }
        for (const char *length : {"X", "Y", "Width", "Height"})
            e.Number(length, "0");
        e.Align();
        e.Font();
    }
}

}  // namespace

std::vector<std::string> CheckConfiguration(Node root) {
    Findings findings;
    if (!root)
        return findings;
    Element r(root, "根元素 <" + root.Name() + ">", findings);
    r.KnownAttributes({"Title", "Type", "Name", "DataView"});
    const std::string type = Trim(root.Attribute("Type"));
    // Such a report gets the check of the root's attributes and nothing more, as does a type that
    // is none of the four named here.
    if (config::SameName(type, "RvModel"))
        return findings;
    if (config::SameName(type, "RvPosition")) {
        CheckPosition(root, findings);
        return findings;
    }
    // Separates the two types that have columns: RvCustom uses all five bands, RvAccount just the
    // DataView, so its other bands are reported as unread.
    const bool list = config::SameName(type, "RvCustom");
    if (!list && !config::SameName(type, "RvAccount"))
        return findings;

    const Names kListBands = {"Header", "DataTitle", "DataView", "Total", "Footer"};
    std::map<std::string, int> seen;
    for (const Node &child : root.ChildElements()) {
        if (child.Name() != "Band") {
            findings.push_back(Tag(child.Name()) + "：不是 Band，不会读取" +
                               Suggest(child.Name(), {"Band"}));
            continue;
        }
        const std::string band_type = child.Attribute("Type");
        const std::string label = "Band " + Quoted("Type", band_type);
        if (!list && band_type != "DataView") {
            findings.push_back(label + "：卡片报表只读取 Type=\"DataView\" 的 Band，不会打印");
            continue;
        }
        // Band types are compared exactly. "dataview" is reported here and, as the search below
        // asks for DataView, does not count as the report's column band.
        if (std::find(kListBands.begin(), kListBands.end(), band_type) == kListBands.end()) {
            findings.push_back(label + "：不是已知的带（区分大小写），不会打印" +
                               Suggest(band_type, kListBands));
            continue;
        }
        // Equal to 2, not greater than 1, so that three bands of one type give a single finding.
        if (++seen[band_type] == 2)
            findings.push_back(label + "：有多个，只用最后一个");
    }
    // The bands the builders use: the last of each type.
    auto band = [&root](std::string_view band_type) {
        Node found;
        config::FindChildByAttr(root, "Band", "Type", band_type, found);
        return found;
    };
    if (const Node view = band("DataView"))
        CheckColumns(view, findings);
    else
        findings.push_back("没有 Type=\"DataView\" 的 Band：报表没有列");
    if (!list)
        return findings;
    if (const Node titles = band("DataTitle"))
        CheckTitles(titles, findings);
    if (const Node totals = band("Total"))
        CheckTotals(totals, findings);
    if (const Node header = band("Header"))
        CheckHeaderFooter(header, "Band Type=\"Header\"", findings);
    if (const Node footer = band("Footer"))
        CheckHeaderFooter(footer, "Band Type=\"Footer\"", findings);
    return findings;
}

// Finds the entry stored for this configuration and tests its values as text before asking the
// device about paper and source. Without an entry, or without a Printer element in it, there is
// nothing to check and the result is empty.
std::vector<std::string> CheckSettingsEntry(const std::string &settings_file,
                                            const std::string &config_file,
                                            qrp::device::PrinterDevice &device, bool check_paper) {
    Findings findings;
    auto loaded = qrp::xml::Document::Load(settings_file);
    if (!loaded)
        return findings;  // a missing file is warned of; a broken one fails the request
    const std::string name = qrp::settings::ReportEntryName(config_file);
    Node printer;
    for (const Node &entry : loaded.document->Root().ChildElements()) {
        const Node entry_name = entry.FirstChildElement("Name");
        // The first entry with this exact name is taken, and the search ends there even if that
        // entry has no Printer.
        if (entry_name && entry_name.Text() == name) {
            printer = entry.FirstChildElement("Printer");
            break;
        }
    }
    if (!printer)
        return findings;
    const std::string label = "打印设置 " + settings_file + "（" + name + "）";
    // Writes value on every call, empty when the element is absent, so nothing is left over from
    // the element read before. The result tells an absent element from an empty one.
    auto text = [&printer](const char *element, std::string &value) {
        const Node child = printer.FirstChildElement(element);
        value = child ? child.Text() : std::string();
        return static_cast<bool>(child);
    };
    static constexpr std::pair<const char *, const char *> kIntegers[] = {
        {"ScaleType", "0（自动缩放）"}, {"Scale", "100"}, {"Orient", "0（纵向）"}};
    std::string value;
    for (const auto &[element, read_as] : kIntegers) {
        int32_t number = 0;
        // An absent element is fine, but one that is present is tested even when empty, unlike the
        // attributes in Number and Integer.
        if (text(element, value) && !qrp::TryStrToInt(value, number))
            findings.push_back(label + "：" + element + "=\"" + value + "\" 不是整数，按 " +
                               read_as + " 打印");
    }
    for (const char *element : {"OffSetX", "OffSetY"}) {
        double number = 0;
        if (text(element, value) && !qrp::TryStrToFloat(value, number))
            findings.push_back(label + "：" + element + "=\"" + value + "\" 不是数字，按 0 打印");
    }
    auto known = [](const auto &entries) {
        std::string names;
        for (const auto &e : entries) {
            // Tested before a name is added, so the list passes 120 bytes by at most one name
            // before it is cut off.
            if (names.size() > 120) {
                names += "、...";
                break;
            }
            names += (names.empty() ? "" : "、") + e.name;
        }
        return names;
    };
    text("Paper", value);
    value = Trim(value);
    // SelectPaper comes last in the condition, so the device is asked only about a stored name
    // that is neither empty nor custom. RunCheck looks for the exact text Paper="value", and
    // Bins="value" below, to drop the library's warning about the same value; rewording that part
    // would print both.
    if (check_paper && !value.empty() && value != "custom" && !device.SelectPaper(value))
        findings.push_back(label + "：Paper=\"" + value + "\" 不是打印机 " + device.DeviceName() +
                           " 的纸张，按它当前的纸张打印（可用：" + known(device.Papers()) + "）");
    text("Bins", value);
    value = Trim(value);
    if (!value.empty() && !device.SelectSource(value))
        findings.push_back(label + "：Bins=\"" + value + "\" 不是打印机 " + device.DeviceName() +
                           " 的纸盒，按它当前的纸盒打印（可用：" + known(device.Sources()) + "）");
    return findings;
}

std::vector<std::string> CheckColumnData(Node root, qrp::host::DataSet &data) {
    Findings findings;
    Node view;
    if (root)
        config::FindChildByAttr(root, "Band", "Type", "DataView", view);
    if (!view)
        return findings;
    size_t position = 0;
    for (const Node &column : view.ChildNodes()) {
        ++position;
        // Hidden columns are not printed, so the type of their data does not matter.
        if (!column.IsElement() || column.Name() != "DataField" ||
            column.Attribute("Visible") != "1")
            continue;
        const std::string type = Trim(column.Attribute("Type"));
        const bool number = IsOneOf(type, kNumberTypes);
        // For a text column, text in the data is what is expected; just the number and date types
        // can clash with it.
        if (!number && !IsOneOf(type, {"RvDate"}))
            continue;
        const int field = data.FieldIndex(column.Attribute("Field"));
        // The negative index is ruled out first, as it would otherwise be used to index Fields().
        // A field that the data lacks is no finding of this function.
        if (field < 0 ||
            data.Fields()[static_cast<size_t>(field)].type != qrp::host::FieldType::String)
            continue;
        // The first text of the column shows why the reader took it as text.
        std::string sample;
        // Stops at the first value that is not blank, then returns to the first row, because the
        // caller hands the same data set to the job for printing afterwards. If all the values are
        // blank, the message goes without an example.
        if (data.First().ok()) {
            for (; !data.Eof() && sample.empty(); (void)data.Next())
                sample = Trim(data.FieldValue(field).Text());
            (void)data.First();
        }
        findings.push_back(
            ColumnLabel(column, position) + "：Type=\"" + type + "\"，但数据中这一列是文字" +
            (sample.empty() ? std::string() : "（如 \"" + sample + "\"）") +
            (number ? "，数值按文字原样打印，合计为 0" : "，按文字原样打印，Format 不起作用"));
    }
    return findings;
}

// Puts the configuration's findings first, then those of the settings, then those of the data.
// data may be null, which leaves out the column check.
std::vector<std::string> CheckWhatIsRead(Node root, const std::string &settings_file,
                                         const std::string &config_file,
                                         qrp::device::PrinterDevice &device,
                                         qrp::host::DataSet *data) {
    Findings findings = CheckConfiguration(root);
    const bool position = config::SameName(Trim(root.Attribute("Type")), "RvPosition");
    // Position reports skip the paper check, hence the negated flag. A braced list is evaluated
    // from left to right, which fixes the order of the two parts.
    for (Findings more : {CheckSettingsEntry(settings_file, config_file, device, !position),
                          data ? CheckColumnData(root, *data) : Findings{}})
        findings.insert(findings.end(), more.begin(), more.end());
    return findings;
}

}  // namespace quorprint
