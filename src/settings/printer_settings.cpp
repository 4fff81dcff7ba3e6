/*
 * Keeps one report's print options in an XML file that holds entries for many reports. An entry is
 * found by comparing its Name child with the bare file name of the report's configuration file,
 * and the options sit in the entry's Printer child. Reading resets the record before it looks at
 * the file, so each early return leaves usable values. Saving loads the document again under an
 * edit lock, changes the one entry and writes the whole document back, which keeps the other
 * reports' entries.
 */
#include "settings/printer_settings.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "base/convert.h"
#include "config/helpers.h"
#include "xml/document.h"
#include "xml/file_io.h"

namespace qrp::settings {

namespace {

using config::ChildFloat;
using config::ChildInt;
using config::ChildText;
using config::SetChildText;
using xml::Document;
using xml::Node;

// Follows symbolic links, so a link to a regular file counts. A failing stat of whatever cause
// reads as "no file".
bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first child of root whose "Name" child holds name exactly.
Node FindEntry(Node root, const std::string &name) {
    // Without this test an empty name would match an entry whose Name is empty.
    if (name.empty())
        return {};
    for (const Node &child : root.ChildElements()) {
        Node entry_name = child.FirstChildElement("Name");
        if (entry_name && entry_name.Text() == name)
            return child;
    }
    return {};
}

Node ChildOrAppend(Node parent, const char *name) {
    Node child = parent.FirstChildElement(name);
    return child ? child : parent.AppendChild(name);
}

}  // namespace

// "/data/conf/sales.xml" gives "sales.xml", so equally named configuration files in different
// directories share one entry. A path ending in a slash gives an empty name, which FindEntry never
// matches.
std::string ReportEntryName(const std::string &config_file) {
    size_t slash = config_file.find_last_of('/');
    return slash == std::string::npos ? config_file : config_file.substr(slash + 1);
}

void ReadPrinterSettings(const std::string &settings_file, const std::string &config_file,
                         TPrintConfig &config) {
    // Set even when no entry exists: ApplyPrintConfig ignores a record that is not Valid, so the
    // defaults below also get applied.
    config.Valid = true;
    config.DriverName.clear();
    config.Paper.clear();
    config.Bins.clear();
    config.Orient = 0;
    config.ScaleType = 0;
    config.Scale = 100;
    config.RangeType = 0;
    config.PageFrom = 1;
    config.PageTo = 1;
    config.Copies = 1;
    config.OffSetY = 0;
    config.OffSetX = 0;
    config.PaperLength = 200;
    config.PaperWidth = 200;

    if (!IsRegularFile(settings_file))
        return;
    Document doc = Document::LoadOrThrow(settings_file);
    Node entry = FindEntry(doc.Root(), ReportEntryName(config_file));
    if (!entry)
        return;
    Node printer = entry.FirstChildElement("Printer");
    if (!printer)
        return;

    ChildText(printer, "DriverName", config.DriverName, "");
    ChildText(printer, "Paper", config.Paper, "");
    ChildText(printer, "Bins", config.Bins, "");
    ChildInt(printer, "ScaleType", config.ScaleType, 0);
    // A sort order already in the record wins over the stored one, which is why SortFields is not
    // cleared with the other members.
    if (config.SortFields.empty()) {
        std::string sort;
        ChildText(printer, "SortFields", sort, "");
        config::ParseSortFields(config.SortFields, sort);
    }
    ChildInt(printer, "Scale", config.Scale, 100);
    // Without the flag Orient stays 0, which ApplyDeviceStep applies as portrait, and both offsets
    // stay 0.
    if (config.OrientOffsetsInFile) {
        ChildInt(printer, "Orient", config.Orient, 0);
        ChildFloat(printer, "OffSetY", config.OffSetY, 0);
        ChildFloat(printer, "OffSetX", config.OffSetX, 0);
    }
}

bool SavePrinterSettings(const std::string &settings_file, const std::string &config_file,
                         TPrintConfig &config, const std::optional<SortSelection> &sort,
                         std::string &msg) {
    if (config_file.empty())
        return true;
    if (settings_file.empty()) {
        msg = "打印机配置文件路径为空！";
        return false;
    }
    if (!IsRegularFile(settings_file)) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::path(settings_file).parent_path();
        if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
            std::filesystem::create_directories(dir, ec);
            if (ec) {
                msg = "保存打印机配置时创建文件目录失败！";
                return false;
            }
        }
    }
    // The step above creates only the directory, so a save to a file that does not exist ends
    // here.
    if (!IsRegularFile(settings_file)) {
        msg = "打印配置文件不存在！";
        return false;
    }
    // Both files are written right after this: the column choices go into the
    // configuration file once the settings are saved.
    xml::MakeOwnerWritable(config_file);
    xml::MakeOwnerWritable(settings_file);

    // Read, change and write as one step among editors in other processes.
    const base::EditLock editing(settings_file);
    // Loaded only once the lock is held, so the change builds on the latest content; the lock
    // object lives until the function returns, past the save.
    Document doc = Document::LoadOrThrow(settings_file);
    Node root = doc.Root();
    if (root.Name() != "PrinterSet") {
        msg = "打印机配置文件错误！";
        return false;
    }
    const std::string name = ReportEntryName(config_file);
    // The lookup ignores the element's tag; the Name written below is what lets the next read find
    // a new entry.
    Node entry = FindEntry(root, name);
    if (!entry)
        entry = root.AppendChild("Report");
    if (!entry || !SetChildText(entry, "Name", name)) {
        msg = "保存打印设置时出错！";
        return false;
    }
    Node printer = ChildOrAppend(entry, "Printer");
    SetChildText(printer, "DriverName", config.DriverName);
    SetChildText(printer, "Paper", config.Paper);
    SetChildText(printer, "Bins", config.Bins);
    SetChildText(printer, "ScaleType", IntToStr(config.ScaleType));
    SetChildText(printer, "Scale", IntToStr(config.Scale));
    // With the flag off, orientation and offsets already in the file stay as they are.
    if (config.OrientOffsetsInFile) {
        SetChildText(printer, "Orient", IntToStr(config.Orient));
        SetChildText(printer, "OffSetY", FloatToStr(config.OffSetY));
        SetChildText(printer, "OffSetX", FloatToStr(config.OffSetX));
    }

    // No selection empties the order in both record and file. A resolved one replaces both, the
    // file's text being the direction digit and then the field: "Amount" descending becomes
    // "1Amount". An unresolved one empties only the file's.
    std::string sort_text;
    if (!sort) {
        config.SortFields.clear();
    } else if (sort->Resolved) {
        config::TSort key{sort->FieldName, sort->Descending ? "1" : "0"};
        config.SortFields = {key};
        sort_text = key.Direction + key.FieldName;
    }
    SetChildText(printer, "SortFields", sort_text);

    doc.SaveOrThrow(settings_file);
    return true;
}

}  // namespace qrp::settings
