/*
 * Gives each job test a folder of its own and swaps the printers of the process-wide device.
 * ScratchFiles copies the fixtures first, so a test may overwrite them freely; the Use functions
 * then install the printers, writing PDFs into the folder given. After a print, PdfFiles lists the
 * results, and PdfPages and PdfText read them through RunTool, which hands a command line to the
 * shell.
 */
#include "job_test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/pdf_backend.h"
#include "device/printer_device.h"

namespace fs = std::filesystem;

namespace qrp::testing {

ScratchFiles::ScratchFiles() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qrp-job-XXXXXX";
    dir = mkdtemp(pattern);
    const fs::path fixtures = fs::path(QRP_FIXTURES) / "job";
    templ = dir + "/orders.rav";
    config = dir + "/orders.xml";
    settings = dir + "/printers.xml";
    fs::copy_file(fixtures / "orders.rav", templ);
    fs::copy_file(fixtures / "orders.xml", config);
    fs::copy_file(fixtures / "printers.xml", settings);
    pdf_dir = dir + "/pdf";
    fs::create_directory(pdf_dir);
}

ScratchFiles::~ScratchFiles() {
    std::error_code ec;
    // A test may have taken write permission from this folder, and its entries could then not be
    // deleted. The error_code overloads keep a failed cleanup from throwing out of the destructor.
    fs::permissions(pdf_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string ScratchFiles::Write(const std::string &name, const std::string &text) const {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> ScratchFiles::PdfFiles() const {
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(pdf_dir))
        files.push_back(entry.path());
    // Directory iteration has no defined order; sorting makes indexing the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

void UsePdfPrinter(const std::string &dir) {
    device::PrinterDevice::ResetForTesting({std::make_shared<device::PdfBackend>(dir)});
}

std::shared_ptr<device::ScriptedBackend> UseScriptedPrinter(const std::string &pdf_dir) {
    auto scripted = std::make_shared<device::ScriptedBackend>();
    scripted->printers.push_back(device::StandardScriptedPrinter("Office", "usb://office"));
    device::PrinterDevice::ResetForTesting(
        {scripted, std::make_shared<device::PdfBackend>(pdf_dir)});
    return scripted;
}

void UseNoPrinter() {
    device::PrinterDevice::ResetForTesting({});
}

QrpDataSet *OrdersDataSet(int rows) {
    QrpDataSet *ds = qrp_dataset_new();
    qrp_dataset_add_field(ds, "NAME", QRP_FIELD_STRING);
    qrp_dataset_add_field(ds, "AMOUNT", QRP_FIELD_CURRENCY);
    for (int i = 1; i <= rows; ++i) {
        const std::string name = "客户" + std::to_string(i);
        const std::string amount = std::to_string(i * 10) + ".5";
        const char *values[] = {name.c_str(), amount.c_str()};
        qrp_dataset_append(ds, values);
    }
    return ds;
}

std::string RunTool(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

int PdfPages(const std::string &pdf) {
    const std::string info = RunTool("pdfinfo '" + pdf + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    // Skips the six characters of "Pages:"; atoi passes over the blanks before the number. The
    // result is -1 when pdfinfo printed no such line, as for an unreadable PDF.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfText(const std::string &pdf) {
    return RunTool("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

}  // namespace qrp::testing
