/*
 * Turns a list of names into printer backends in two steps: parsing leaves known, distinct names
 * in lower case, and building makes one object per name in the same order.
 */
#include <algorithm>
#include <memory>

#include "base/text.h"
#include "device/backend.h"
#include "device/cups_backend.h"
#include "device/pdf_backend.h"

namespace qrp::device {

std::vector<std::string> ParseBackendNames(const char *value) {
    if (value == nullptr) {
        return {"cups", "pdf"};
    }
    std::vector<std::string> names;
    std::string_view rest(value);
    while (true) {
        size_t comma = rest.find(',');
        std::string name = LowerAscii(Trim(rest.substr(0, comma)));
        if ((name == "cups" || name == "pdf") &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        // Tested after the name is taken, so the text behind the last comma counts too: "CUPS,
        // x,cups" gives just "cups".
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return names;  // "none", "" and unknown names leave nothing
}

BackendList MakeBackends(const std::vector<std::string> &names) {
    BackendList list;
    for (const auto &name : names) {
        // Compares exactly, so names must already be in lower case.
        if (name == "cups") {
            list.push_back(std::make_shared<CupsBackend>());
        } else if (name == "pdf") {
            list.push_back(std::make_shared<PdfBackend>());
        }
    }
    return list;
}

}  // namespace qrp::device
