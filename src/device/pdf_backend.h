// The built-in PDF printer "PDF": every job becomes one PDF file in a
// directory (QRP_PDF_DIR, else $HOME/QuorReportPrint), never overwriting one.
#pragma once

#include <string>

#include "device/backend.h"

namespace qrp::device {

inline constexpr const char *kPdfPrinterName = "PDF";

class PdfBackend : public PrinterBackend {
  public:
    // An empty directory means the one of the environment, read per job.
    explicit PdfBackend(std::string directory = {});

    std::string Kind() const override { return "pdf"; }
    std::vector<PrinterEntry> ListPrinters() override;
    std::optional<PrinterCaps> Describe(const std::string &printer) override;
    PrinterStatus QueryStatus(const std::string &printer) override;
    JobResult Submit(const PrintJob &job) override;

    std::string Directory() const;

  private:
    std::string directory_;
};

// The papers of the PDF printer, also the standard set other backends map to.
PrinterCaps PdfPrinterCaps();

// A file name part made of a job title: no path separators or control
// characters, not hidden, at most 80 bytes, "report" when nothing is left.
std::string SanitiseTitle(const std::string &title);

}  // namespace qrp::device
