/*
 * Sets C's default floating-point environment, for good or for a scope; a failed save means
 * nothing is restored.
 */
#include "base/float_env.h"

namespace qrp::base {

void UseLibraryFloatingPoint() noexcept {
    std::fesetenv(FE_DFL_ENV);
}

LibraryFloatingPoint::LibraryFloatingPoint() noexcept : restore_(std::fegetenv(&saved_) == 0) {
    UseLibraryFloatingPoint();
}

LibraryFloatingPoint::~LibraryFloatingPoint() {
    if (restore_)
        std::fesetenv(&saved_);
}

}  // namespace qrp::base
