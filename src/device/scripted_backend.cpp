/*
 * Answers printer calls from the public printers vector. Describe, QueryStatus and Submit look the
 * printer up afresh through Find, so a test's change shows at the next call. Submit prints nothing
 * and appends to jobs instead.
 */
#include "device/scripted_backend.h"

#include <sys/stat.h>

#include "device/pdf_backend.h"

namespace qrp::device {

// Exact, case-sensitive match; the first of duplicate names wins. The pointer goes into the
// vector, so adding or removing printers can invalidate it.
ScriptedPrinter *ScriptedBackend::Find(const std::string &name) {
    for (auto &p : printers) {
        if (p.entry.name == name) {
            return &p;
        }
    }
    return nullptr;
}

std::vector<PrinterEntry> ScriptedBackend::ListPrinters() {
    std::vector<PrinterEntry> list;
    if (!list_fails) {
        for (const auto &p : printers) {
            list.push_back(p.entry);
        }
    }
    return list;
}

std::optional<PrinterCaps> ScriptedBackend::Describe(const std::string &printer) {
    // Counted before the lookup, so failed calls count too.
    ++describe_calls;
    ScriptedPrinter *p = Find(printer);
    if (!p || p->describe_fails) {
        return std::nullopt;
    }
    return p->caps;
}

PrinterStatus ScriptedBackend::QueryStatus(const std::string &printer) {
    ScriptedPrinter *p = Find(printer);
    if (!p) {
        return PrinterStatus{false, false, 0, "no such printer"};
    }
    return p->status;
}

JobResult ScriptedBackend::Submit(const PrintJob &job) {
    ScriptedPrinter *p = Find(job.printer);
    if (!p) {
        return JobResult{false, "no such printer", {}};
    }
    if (!p->submit_error.empty()) {
        return JobResult{false, p->submit_error, {}};
    }
    struct stat st {};
    // A path that stat cannot read is recorded with 0 bytes.
    size_t bytes = stat(job.pdf_path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    JobResult result{true, {}, {}};
    // One record per copy: with 2 jobs already recorded, 3 copies return the ids 3, 4 and 5.
    for (int i = 0; i < job.copies; ++i) {
        jobs.push_back(RecordedJob{job.printer, job.title, 1, job.range, job.paper, job.orientation,
                                   job.source, bytes, job.server_converts});
        result.outputs.push_back(std::to_string(jobs.size()));
    }
    return result;
}

ScriptedPrinter StandardScriptedPrinter(std::string name, std::string port) {
    ScriptedPrinter p;
    p.entry = PrinterEntry{std::move(name), std::move(port), false, ""};
    p.caps = PdfPrinterCaps();
    return p;
}

}  // namespace qrp::device
