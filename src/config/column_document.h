// The part of a report configuration that the column exports edit: the
// document, its column band (the last root child Band whose "Type" is exactly
// "DataView") and the band's child nodes, one per column position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/document.h"
#include "xml/node.h"

namespace qrp::config {

inline constexpr std::string_view kMsgNoFile = "配置文件不存在！";
inline constexpr std::string_view kMsgBadXml = "指定的配置文件格式不对！";
inline constexpr std::string_view kMsgNoBand = "配置文件中不存在自定义字段节点！";
inline constexpr std::string_view kMsgSaveFailed = "保存配置文件失败！";

// An existing regular file (a directory is no configuration file); when it
// is not, the cause of the failing request names the path looked for.
bool ConfigFileExists(const std::string &path);
// Gives the owner write permission, as resetting a read-only file; quiet.
void MakeWritable(const std::string &path);

// The column band of a root element, or none.
xml::Node FindColumnBand(const xml::Node &root);
// True when the root's "Type", as written, names a list or account report.
bool IsColumnReportType(const xml::Node &root);

struct ColumnDocument {
    xml::Document document;
    xml::Node band;
    std::vector<xml::Node> columns;  // every child node, position i + 1
};

// Loads a configuration for a column edit; on failure sets msg to the
// message of the first check that failed.
std::optional<ColumnDocument> LoadColumnDocument(const std::string &path, std::string &msg);

// Writes the edited document back; false with a message when it cannot be
// written (the old file then stays as it was).
bool SaveColumnDocument(const ColumnDocument &doc, const std::string &path, std::string &msg);

}  // namespace qrp::config
