// Errors raised inside a request; the exports catch them once and answer
// their generic message.
#pragma once

#include <stdexcept>
#include <string>

namespace qrp::job {

class JobError : public std::runtime_error {
  public:
    explicit JobError(const std::string &what) : std::runtime_error(what) {}
};

}  // namespace qrp::job
