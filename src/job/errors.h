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

// The printer cannot take the job or refused it: its text, which names the
// printer and why, is the message the host gets in place of the generic one.
class PrinterError : public JobError {
  public:
    explicit PrinterError(const std::string &what) : JobError(what, diag::Code::PrintFailed) {}
};

}  // namespace qrp::job
