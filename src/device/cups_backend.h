// Printers of a CUPS server, local or remote through CUPS_SERVER.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "device/backend.h"

namespace qrp::device {

class CupsLibrary;

// libcups is loaded on the first call that needs it; without it the backend
// lists no printers and says why once, through the diagnostics log.
class CupsBackend : public PrinterBackend {
  public:
    // soname: the library to load ("libcups.so.2").
    explicit CupsBackend(std::string soname = "libcups.so.2");
    ~CupsBackend() override;

    std::string Kind() const override { return "cups"; }
    std::vector<PrinterEntry> ListPrinters() override;
    std::optional<PrinterCaps> Describe(const std::string &printer) override;
    PrinterStatus QueryStatus(const std::string &printer) override;
    JobResult Submit(const PrintJob &job) override;

  private:
    const CupsLibrary *Library();

    std::string soname_;
    std::once_flag loaded_;
    std::unique_ptr<CupsLibrary> library_;
    std::string error_;
};

// The status word of a CUPS printer's state, state reasons and accepting flag.
uint32_t CupsStatusWord(int printer_state, const std::vector<std::string> &reasons, bool accepting);

// Windows paper code of a PWG media name ("iso_a4_210x297mm" gives 9); 0 when
// it is not a standard paper.
int PaperCodeForMedia(const std::string &pwg_name);

// Windows source code of an IPP media-source keyword ("manual" gives 4).
int SourceCodeForKeyword(const std::string &keyword, int tray_index);

}  // namespace qrp::device
