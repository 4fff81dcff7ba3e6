/*
 * Loads and saves a report configuration around a column edit: parse the XML, check the root's
 * type, find the band, then take its child nodes as the column positions. Callers test that the
 * file exists first, because a load failure here gets the bad-XML message whatever its kind. The
 * short text for the user goes into msg, while the precise load or save error goes to the
 * diagnostics.
 */
#include "config/column_document.h"

#include <filesystem>
#include <system_error>

#include "base/diagnostics.h"
#include "config/helpers.h"

namespace qrp::config {

namespace {
constexpr std::string_view kMsgNotCustom = "配置文件指定的报表类型不是自定义报表(RvCustom)！";
}  // namespace

bool ConfigFileExists(const std::string &path) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as missing instead of
    // throwing.
    if (!path.empty() && std::filesystem::is_regular_file(path, ec))
        return true;
    // The message names no file; the cause says which one was looked for.
    diag::NoteCause(diag::Code::FileMissing,
                    (path.empty() ? std::string("（没有给出配置文件）") : path) + "：" +
                        std::string(kMsgNoFile));
    return false;
}

void MakeWritable(const std::string &path) {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

xml::Node FindColumnBand(const xml::Node &root) {
    xml::Node found;
    config::FindChildByAttr(root, "Band", "Type", "DataView", found);
    return found;
}

bool IsColumnReportType(const xml::Node &root) {
    std::string type = root.Attribute("Type");
    return config::SameName(type, "RvCustom") || config::SameName(type, "RvAccount");
}

std::optional<ColumnDocument> LoadColumnDocument(const std::string &path, std::string &msg) {
    xml::LoadResult loaded = xml::Document::Load(path);
    if (!loaded) {
        diag::NoteCause(loaded.code, loaded.error);
        msg = kMsgBadXml;
        return std::nullopt;
    }
    // The document moves in first, so the nodes below are taken from the object that is returned.
    ColumnDocument doc{std::move(*loaded.document), {}, {}};
    xml::Node root = doc.document.Root();
    if (!root || !IsColumnReportType(root)) {
        msg = kMsgNotCustom;
        return std::nullopt;
    }
    doc.band = FindColumnBand(root);
    if (!doc.band) {
        msg = kMsgNoBand;
        return std::nullopt;
    }
    doc.columns = doc.band.ChildNodes();
    return doc;
}

bool SaveColumnDocument(const ColumnDocument &doc, const std::string &path, std::string &msg) {
    if (xml::Status saved = doc.document.Save(path); !saved) {
        diag::NoteCause(saved.code(), saved.message());
        msg = kMsgSaveFailed;
        return false;
    }
    // msg may still hold an older text, so success empties it.
    msg.clear();
    return true;
}

}  // namespace qrp::config
