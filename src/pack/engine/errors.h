// The error the engine raises inside building and generation. Boundary
// operations (opening, saving, generating) turn it into a message.
#pragma once

#include <stdexcept>
#include <string>

namespace qrp::pack {

class EngineError : public std::runtime_error {
  public:
    explicit EngineError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace qrp::pack
