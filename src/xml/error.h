// Errors of the XML document layer: a Status value at the boundaries, and an
// exception for the readers that let a broken document reach their caller.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "base/diagnostics.h"

namespace qrp::xml {

// Raised by the throwing entry points (Document::LoadOrThrow, SaveOrThrow).
class XmlError : public diag::Error {
  public:
    explicit XmlError(const std::string &what, diag::Code code = diag::Code::XmlMalformed)
        : diag::Error(code, what) {}
};

// The outcome of an operation that can fail: ok, or a message saying why not.
class Status {
  public:
    Status() = default;
    static Status Error(std::string message, diag::Code code = diag::Code::Io) {
        return Status(std::move(message), code);
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return message_; }
    // The kind of the failure, Code::Ok for success.
    diag::Code code() const { return code_; }

  private:
    Status(std::string message, diag::Code code)
        : failed_(true), message_(std::move(message)), code_(code) {}
    bool failed_ = false;
    std::string message_;
    diag::Code code_ = diag::Code::Ok;
};

}  // namespace qrp::xml
