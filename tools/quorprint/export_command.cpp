// quorprint export: a report generated as a print request would generate it,
// written to a PDF file or to PNG images instead of a printer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "api/export_call.h"
#include "base/convert.h"
#include "command.h"
#include "progress.h"
#include "request_options.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint export --template T --config C --settings S\n"
    "                        (--pdf FILE | --png PATTERN [--dpi N] | --xlsx FILE)\n"
    "                        [OPTIONS]\n"
    "\n"
    "Generates the report as 'quorprint print' does (same data, parameter,\n"
    "picture and override options, same paper and scale from S) and writes\n"
    "it to FILE as one PDF document, or to one PNG image per page: PATTERN's\n"
    "\"%d\" stands for the page number (page-%d.png), else the number goes\n"
    "before the extension. --dpi sets the images' resolution (default 96).\n"
    "--xlsx writes an Excel workbook: a list report as a table of typed\n"
    "cells, other reports as their texts on a grid.\n"
    "No printer needs to be ready. On a terminal a progress line shows the\n"
    "page being generated, the pages per second and the pages written\n"
    "(--quiet: none). A missing folder of the page images is made.\n";

// The folder of the page images, made when it is missing; one that cannot
// be made is named, not the first page file in it. A pattern whose folder
// holds the page number names a folder per page, which must exist.
bool MakeImageFolder(const std::string &pattern) {
    const std::filesystem::path folder = std::filesystem::path(pattern).parent_path();
    std::error_code ec;
    if (folder.empty() || folder.string().find("%d") != std::string::npos ||
        std::filesystem::is_directory(folder, ec))
        return true;
    if (std::filesystem::create_directories(folder, ec) || std::filesystem::is_directory(folder))
        return true;
    std::fprintf(stderr, "导出报表出错：无法创建文件夹：%s（%s）\n", folder.c_str(),
                 ec.message().c_str());
    return false;
}

}  // namespace

int RunExport(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return kExitOk;
    }
    RequestOptions o;
    if (int status = ParseRequestOptions(args, o, "export", true); status != kExitOk)
        return status;

    char *open_msg = nullptr;
    DataSetPtr data;
    if (!OpenRequestData(o, data, &open_msg))
        return FailedWithCauseFree(open_msg);
    std::free(open_msg);
    StringsPtr params = MakeList(std::move(o.params));
    StringsPtr pictures = MakeList(std::move(o.pictures));

    // The options PrintReportEx takes as arguments, as qrp_export takes them.
    std::vector<std::string> option_lines;
    if (!o.sort.empty())
        option_lines.push_back("SortFields=" + o.sort);
    if (o.extended) {
        option_lines.push_back("Orientation=" + std::to_string(o.orientation));
        option_lines.push_back("OffsetX=" + qrp::FloatToStr(o.offset_x));
        option_lines.push_back("OffsetY=" + qrp::FloatToStr(o.offset_y));
    }
    if (!o.png.empty())
        option_lines.push_back("Dpi=" + qrp::FloatToStr(o.dpi));
    StringsPtr options = MakeList(option_lines);

    const std::string format = !o.pdf.empty() ? "pdf" : !o.png.empty() ? "png" : "xlsx";
    const std::string &path = !o.pdf.empty() ? o.pdf : !o.png.empty() ? o.png : o.xlsx;
    if (!o.png.empty() && !MakeImageFolder(o.png))
        return kExitFailed;
    QrpExportRequest request{};
    request.size = sizeof request;
    request.template_file = o.templ.c_str();
    request.config_file = o.config.c_str();
    request.settings_file = o.settings.empty() ? nullptr : o.settings.c_str();
    request.dataset = data.get();
    request.params = params.get();
    request.pictures = pictures.get();
    request.options = options.get();
    request.format = format.c_str();
    request.path = path.c_str();

    // qrp_export's own body, with the progress line its C form has no room for.
    Progress progress(o.quiet);
    char *msg = nullptr;
    std::vector<std::string> files;
    const bool ok = qrp::api::RunExport(
        &request, &msg,
        {[&progress](const std::string &status) { progress.Status(status); },
         [&progress](int written, int total) { progress.Written(written, total); }},
        &files);
    progress.Finish();
    if (!ok)
        return FailedWithCauseFree(msg);
    std::free(msg);
    for (const std::string &file : files)
        std::printf("%s\n", file.c_str());
    return kExitOk;
}

}  // namespace quorprint
