// Errors of the XML document layer: a Status value at the boundaries, and an
// exception for the readers that let a broken document reach their caller.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace qrp::xml {

// Raised by the throwing entry points (Document::LoadOrThrow, SaveOrThrow).
class XmlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The outcome of an operation that can fail: ok, or a message saying why not.
class Status {
  public:
    Status() = default;
    static Status Error(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return message_; }

  private:
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
    bool failed_ = false;
    std::string message_;
};

}  // namespace qrp::xml
