// Errors raised inside a request; the exports catch them once and answer
// their generic message.
#pragma once

#include <stdexcept>
#include <string>

#include "base/diagnostics.h"

namespace qrp::job {

class JobError : public diag::Error {
  public:
    explicit JobError(const std::string &what, diag::Code code = diag::Code::Template)
        : diag::Error(code, what) {}
};

}  // namespace qrp::job
