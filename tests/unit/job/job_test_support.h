// Fixtures of the job tests: a scratch folder with copies of the model
// report's files, printers installed on the process-wide device, and the
// poppler tools to read the PDFs the built-in printer writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/scripted_backend.h"
#include "quorreportprint.h"

namespace qrp::testing {

struct ScratchFiles {
    ScratchFiles();
    ~ScratchFiles();
    std::string dir;
    std::string templ;     // orders.rav
    std::string config;    // orders.xml
    std::string settings;  // printers.xml
    std::string pdf_dir;   // where the PDF printer writes
    std::string Write(const std::string &name, const std::string &text) const;
    std::vector<std::string> PdfFiles() const;
};

// The built-in PDF printer writing into `dir`, as the only printer.
void UsePdfPrinter(const std::string &dir);
// A scripted printer named "Office" (A4 default) plus the PDF printer.
std::shared_ptr<device::ScriptedBackend> UseScriptedPrinter(const std::string &pdf_dir);
void UseNoPrinter();

// A dataset with NAME (text) and AMOUNT (currency), `rows` rows.
QrpDataSet *OrdersDataSet(int rows);

// Output of a command run on a file the test made; empty on failure.
std::string RunTool(const std::string &command);
int PdfPages(const std::string &pdf);
std::string PdfText(const std::string &pdf);

}  // namespace qrp::testing
