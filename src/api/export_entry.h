// The entry of an export: the C interface's guard (no exception leaves, the
// host's floating-point environment kept) with the export's own message
// written when something unexpected ends the call.
#pragma once

#include <string_view>

#include "base/c_entry.h"
#include "base/diagnostics.h"
#include "base/text_out.h"

namespace qrp::api {

template <typename Body>
bool GuardedExport(char **msg, std::string_view generic_error, Body &&body) noexcept {
    return diag::Guarded(false, [&]() -> bool {
        try {
            return body();
        } catch (...) {
            diag::CallFailedWithCurrentException();
            base::SetTextOut(msg, generic_error);
            return false;
        }
    });
}

// The kind of a request's own message when nothing more precise was noted:
// the user's cancel, else a configuration the report cannot be built from.
inline diag::Code RequestMessageCode(std::string_view message) {
    return message == "@cancel@" ? diag::Code::Cancelled : diag::Code::Template;
}

}  // namespace qrp::api
