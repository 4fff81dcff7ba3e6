/*
 * Edits and queries the columns of report configuration files. The setters hold an EditLock from
 * before the file is checked until after it is saved, change the document in memory, and save only
 * when the whole request can be met, so a refused request leaves the file's content as it was.
 * Columns are addressed by Field name, by position counted from 1, or by one state character per
 * position. The queries take no lock and write nothing back.
 */
#include "config/column_edits.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/atomic_file.h"
#include "base/convert.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "config/column_document.h"
#include "config/helpers.h"
#include "config/xml_text.h"

namespace qrp::config {

namespace {

constexpr std::string_view kMsgNoTitles = "需要更新的字段名称列表为空！";
constexpr std::string_view kMsgNoStates = "需要更新的字段状态列表为空！";
constexpr std::string_view kMsgCountMismatch = "配置文件中报表的字段数目与更新状态列表不一致！";
constexpr std::string_view kMsgBadState = "更新状态列表存在不合法元素！";
constexpr std::string_view kMsgNotColumnReport =
    "配置文件指定的报表类型不是自定义报表(RvCustom)或(RvAccount)！";
constexpr std::string_view kMsgNoColumns = "配置文件中不存在列信息节点";
constexpr std::string_view kMsgBadTitleText = "字段标题中含有不能写入配置文件的字符！";

// Column positions beyond this are never renamed by number.
constexpr int32_t kMaxIndexedColumn = 255;

// Checks 1 to 3 of the title exports; false with msg set when one fails.
bool CheckTitleRequest(const std::string &file, const host::StringList *titles, std::string &msg) {
    if (!ConfigFileExists(file)) {
        msg = kMsgNoFile;
        return false;
    }
    MakeWritable(file);
    // The callers dereference titles once this check has passed, so a null list has to end here.
    if (!titles || titles->Empty()) {
        msg = kMsgNoTitles;
        return false;
    }
    return true;
}

// A title the file could not hold (broken UTF-8, control characters) would
// leave a document that no longer loads; such a request is refused whole.
bool CheckTitleTexts(const host::StringList &titles, std::string &msg) {
    for (int i = 0; i < titles.Count(); ++i) {
        if (!IsWritableXmlText(titles.ValueFromIndex(i))) {
            msg = kMsgBadTitleText;
            return false;
        }
    }
    return true;
}

// The not-found names joined by ", " into the failure message.
std::string NotFoundMessage(std::string_view head, std::string_view label,
                            const std::vector<std::string_view> &names) {
    std::string msg(head);
    msg += "\n\r";
    msg += label;
    // The separator goes before every name but the first, so A and B give "A, B".
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            msg += ", ";
        msg += names[i];
    }
    msg += "！";
    return msg;
}

// The document of an existing configuration for the queries; none, with
// the message of the check that failed, otherwise.
std::optional<xml::Document> LoadQueriedConfig(const std::string &file, std::string &msg) {
    // Set ahead of the check, so the early return already carries its message.
    msg = kMsgNoFile;
    if (!ConfigFileExists(file))
        return std::nullopt;
    xml::LoadResult loaded = xml::Document::Load(file);
    if (!loaded) {
        diag::NoteCause(loaded.code, loaded.error);
        msg = kMsgBadXml;
        return std::nullopt;
    }
    return std::move(loaded.document);
}

// Loads the document and answers whether its root "Type" is kind.
bool IsConfigOfKind(const std::string &file, std::string_view kind, std::string &msg) {
    const std::optional<xml::Document> document = LoadQueriedConfig(file, msg);
    if (!document)
        return false;
    xml::Node root = document->Root();
    // A document without a root is of no kind, and the test keeps Attribute from being asked of an
    // empty node.
    return root && config::SameName(root.Attribute("Type"), kind);
}

}  // namespace

bool SetConfigFieldTitle(const std::string &file, const host::StringList *titles,
                         std::string &msg) {
    // Read, change and write as one step among editors in other processes.
    const base::EditLock editing(file);
    if (!CheckTitleRequest(file, titles, msg))
        return false;
    std::optional<ColumnDocument> doc = LoadColumnDocument(file, msg);
    // The texts are looked at only once the document has loaded, so a load failure keeps its own
    // message.
    if (!doc || !CheckTitleTexts(*titles, msg))
        return false;
    // These are views, so the names they refer to must stay unchanged until the failure message is
    // built.
    std::vector<std::string_view> not_found;
    for (int i = 0; i < titles->Count(); ++i) {
        std::string_view name = titles->Name(i);
        bool matched = false;
        // There is no break after a match: every column with this Field gets the title. When the
        // list holds a name twice, the later entry overwrites the earlier one.
        for (xml::Node &column : doc->columns) {
            if (column.IsElement() && config::SameName(column.Attribute("Field"), name)) {
                column.SetAttribute("Title", titles->ValueFromIndex(i));
                matched = true;
            }
        }
        if (!matched)
            not_found.push_back(name);
    }
    // One unknown name refuses the whole request. Titles already set exist only in the loaded
    // document and are dropped with it.
    if (!not_found.empty()) {
        msg = NotFoundMessage("有部分字段没有找到匹配的项目:", "  字段名:", not_found);
        return false;
    }
    return SaveColumnDocument(*doc, file, msg);
}

// Works like the edit by field name, but an entry's name is a column number: the entry named 3
// sets the title of columns[2]. Numbers outside 1 to the column count, or above 255, are reported
// as not found; with 300 columns, 256 is refused although the column exists.
bool SetConfigIndexTitle(const std::string &file, const host::StringList *titles,
                         std::string &msg) {
    const base::EditLock editing(file);
    if (!CheckTitleRequest(file, titles, msg))
        return false;
    std::optional<ColumnDocument> doc = LoadColumnDocument(file, msg);
    if (!doc || !CheckTitleTexts(*titles, msg))
        return false;
    // Signed and 64 bits wide, so comparing it with the int32_t position converts neither to
    // unsigned.
    const auto count = static_cast<int64_t>(doc->columns.size());
    std::vector<std::string_view> not_found;
    for (int i = 0; i < titles->Count(); ++i) {
        std::string_view name = titles->Name(i);
        // A name that is no number becomes -1, fails the lower bound of 1 and is reported like a
        // position out of range.
        const int32_t position = StrToIntDef(name, -1);
        // A position held by a comment or text has no column to rename.
        if (position >= 1 && position <= count && position <= kMaxIndexedColumn &&
            doc->columns[static_cast<size_t>(position - 1)].IsElement()) {
            doc->columns[static_cast<size_t>(position - 1)].SetAttribute("Title",
                                                                         titles->ValueFromIndex(i));
        } else {
            not_found.push_back(name);
        }
    }
    if (!not_found.empty()) {
        msg = NotFoundMessage("有部分字段没有找到匹配的项目：", "  字段序号：", not_found);
        return false;
    }
    return SaveColumnDocument(*doc, file, msg);
}

// Fills list with one entry per column position, a visibility digit followed by the title: a
// visible column titled Amount gives "1Amount". map takes Field and Title pairs for looking a
// title up by name.
bool GetConfigFieldList(const std::string &file, host::StringList &list, host::StringList &map,
                        std::string &msg) {
    msg = kMsgNoFile;
    if (!ConfigFileExists(file))
        return false;
    // A missing file leaves both lists as they were passed in; a file that exists but fails to
    // load leaves them empty.
    list.Clear();
    map.Clear();
    std::optional<ColumnDocument> doc = LoadColumnDocument(file, msg);
    if (!doc)
        return false;
    for (const xml::Node &column : doc->columns) {
        if (!column.IsElement()) {
            list.Add("0");  // no attributes: hidden, without a title
            continue;
        }
        std::string title = column.Attribute("Title");
        // Only the exact text 1 counts as visible; any other value gives 0.
        list.Add((column.Attribute("Visible") == "1" ? "1" : "0") + title);
        std::string field = column.Attribute("Field");
        // A column with a blank Field stays out of map, but its entry in list still holds the
        // position.
        if (!Trim(field).empty())
            map.SetValue(field, title);
    }
    msg.clear();
    return true;
}

// Takes one character per column position, 1 for shown and 0 for hidden: "101" hides the second of
// three columns.
bool SetConfigFieldList(const std::string &file, std::string_view states, std::string &msg) {
    const base::EditLock editing(file);
    if (!ConfigFileExists(file)) {
        msg = kMsgNoFile;
        return false;
    }
    MakeWritable(file);
    if (states.empty()) {
        msg = kMsgNoStates;
        return false;
    }
    std::optional<ColumnDocument> doc = LoadColumnDocument(file, msg);
    if (!doc)
        return false;
    // Surrounding blanks do not count as states. A text of blanks alone passes the empty test
    // above and is then measured as zero states.
    const std::string trimmed = Trim(states);
    // Equal sizes are what lets the loop below use j as an index into both the states and the
    // columns.
    if (trimmed.size() != doc->columns.size()) {
        diag::NoteCause(diag::Code::InvalidArgument,
                        "配置文件有 " + std::to_string(doc->columns.size()) + " 列，状态列表有 " +
                            std::to_string(trimmed.size()) + " 个：" +
                            std::string(kMsgCountMismatch));
        msg = kMsgCountMismatch;
        return false;
    }
    // All characters are checked before the first attribute is set, so the loop needs no failure
    // path.
    if (trimmed.find_first_not_of("01") != std::string::npos) {
        msg = kMsgBadState;
        return false;
    }
    for (size_t j = 0; j < trimmed.size(); ++j) {
        // A comment or text holds its position but carries no attributes.
        if (doc->columns[j].IsElement())
            doc->columns[j].SetAttribute("Visible", trimmed.substr(j, 1));
    }
    return SaveColumnDocument(*doc, file, msg);
}

// An empty file name answers true without loading anything or touching msg. Otherwise one
// DataField element in the band is enough, and the search stops there.
bool HasColumnInfo(const std::string &file, std::string &msg) {
    if (file.empty())
        return true;
    const std::optional<xml::Document> document = LoadQueriedConfig(file, msg);
    if (!document)
        return false;
    xml::Node root = document->Root();
    if (!root || !IsColumnReportType(root)) {
        msg = kMsgNotColumnReport;
        return false;
    }
    xml::Node band = FindColumnBand(root);
    if (!band) {
        msg = kMsgNoBand;
        return false;
    }
    // Comments and text are child nodes too, so a band holding nothing else ends in the no-columns
    // message.
    for (const xml::Node &child : band.ChildNodes()) {
        if (child.IsElement() && child.Name() == "DataField") {
            msg.clear();
            return true;
        }
    }
    msg = kMsgNoColumns;
    return false;
}

bool IsPositionConfig(const std::string &file, std::string &msg) {
    return IsConfigOfKind(file, "RvPosition", msg);
}

bool IsModelConfig(const std::string &file, std::string &msg) {
    return IsConfigOfKind(file, "RvModel", msg);
}

}  // namespace qrp::config
