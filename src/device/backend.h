// A source of printers for the device: CUPS, the built-in PDF printer, or the
// scripted printer of the tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/types.h"

namespace qrp::device {

class PrinterBackend {
  public:
    virtual ~PrinterBackend() = default;

    // "cups", "pdf", "scripted".
    virtual std::string Kind() const = 0;

    // The printers this backend offers now; empty when it cannot be asked.
    virtual std::vector<PrinterEntry> ListPrinters() = 0;

    // The list for a request that may not need this backend's printers: a
    // backend whose server is slow to answer gives at once what it last
    // listed and sets *complete to false, so that the caller waits for the
    // whole answer (ListPrinters) only when it needs one of them.
    virtual std::vector<PrinterEntry> ListPrintersQuickly(bool *complete) {
        *complete = true;
        return ListPrinters();
    }

    // Papers, sources and defaults of one printer; nullopt when it cannot be read.
    virtual std::optional<PrinterCaps> Describe(const std::string &printer) = 0;

    virtual PrinterStatus QueryStatus(const std::string &printer) = 0;

    virtual JobResult Submit(const PrintJob &job) = 0;
};

using BackendList = std::vector<std::shared_ptr<PrinterBackend>>;

// The backend names of a QRP_PRINTERS value: comma-separated, blanks and
// letter case ignored, unknown and repeated names dropped. An unset variable
// means "cups,pdf"; an empty value or "none" means no backend.
std::vector<std::string> ParseBackendNames(const char *value);

// The backends of those names (cups, pdf), in order.
BackendList MakeBackends(const std::vector<std::string> &names);

}  // namespace qrp::device
