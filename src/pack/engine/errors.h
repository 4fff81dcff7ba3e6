// The error the engine raises inside building and generation. Boundary
// operations (opening, saving, generating) turn it into a message.
#pragma once

#include <stdexcept>
#include <string>

#include "base/diagnostics.h"

namespace qrp::pack {

class EngineError : public diag::Error {
  public:
    explicit EngineError(const std::string &message, diag::Code code = diag::Code::Template)
        : diag::Error(code, message) {}
};

}  // namespace qrp::pack
