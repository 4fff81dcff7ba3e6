// A printer backend whose printers, papers, sources, status and failures the
// test sets, and which records the jobs it receives.
#pragma once

#include <string>
#include <vector>

#include "device/backend.h"

namespace qrp::device {

struct ScriptedPrinter {
    PrinterEntry entry;
    PrinterCaps caps;
    bool describe_fails = false;
    PrinterStatus status{true, true, 0, {}};
    std::string submit_error;  // not empty: Submit fails with this text
};

struct RecordedJob {
    std::string printer;
    std::string title;
    int copies = 0;
    std::optional<PageRange> range;
    Paper paper;
    int orientation = 0;
    std::optional<PaperSource> source;
    size_t pdf_bytes = 0;
    bool server_converts = true;
};

class ScriptedBackend : public PrinterBackend {
  public:
    std::string Kind() const override { return "scripted"; }
    std::vector<PrinterEntry> ListPrinters() override;
    std::optional<PrinterCaps> Describe(const std::string &printer) override;
    PrinterStatus QueryStatus(const std::string &printer) override;
    JobResult Submit(const PrintJob &job) override;

    std::vector<ScriptedPrinter> printers;
    bool list_fails = false;
    std::vector<RecordedJob> jobs;
    int describe_calls = 0;

    ScriptedPrinter *Find(const std::string &name);
};

// A printer with the standard papers (A3, A4, A5, B5, Letter, Legal), the
// sources "自动选择" and "手动进纸", 600 dpi and A4 as default: a starting
// point for tests to change.
ScriptedPrinter StandardScriptedPrinter(std::string name, std::string port = {});

}  // namespace qrp::device
