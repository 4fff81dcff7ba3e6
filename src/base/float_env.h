// The floating-point environment the library computes in. C code, and the C
// libraries below ours (libxml2, fontconfig, cairo, pixman, HarfBuzz), expect
// C's default: every exception masked, so that an invalid operation gives a
// NaN and a division by zero an infinity, and rounding to nearest. Hosts
// ported from Delphi or Free Pascal unmask invalid operation, division by
// zero and overflow, and a trap inside the library would end the host.
#pragma once

#include <cfenv>

namespace qrp::base {

// Puts the calling thread into the library's environment. Every thread the
// library starts calls it first: a thread inherits its creator's environment,
// and a creator need not be inside one of the library's calls (a window's
// handler runs in the host's event loop).
void UseLibraryFloatingPoint() noexcept;

// For the duration of a scope: the calling thread's environment saved, the
// library's in force, the saved one put back as it was (its exception mask,
// its rounding and its flags; the flags raised inside are dropped, so
// restoring raises no trap).
class LibraryFloatingPoint {
  public:
    LibraryFloatingPoint() noexcept;
    ~LibraryFloatingPoint();
    LibraryFloatingPoint(const LibraryFloatingPoint &) = delete;
    LibraryFloatingPoint &operator=(const LibraryFloatingPoint &) = delete;

  private:
    std::fenv_t saved_;
    bool restore_;
};

}  // namespace qrp::base
