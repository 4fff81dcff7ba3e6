// The entry of every function of the C interface.
//
// A host is a C, Pascal or Python program: a C++ exception reaching it
// aborts the process, and its floating-point environment is its own. Some
// hosts (Free Pascal and Delphi programs) unmask the floating-point
// exceptions, so an inexact or overflowing operation inside the library
// would trap. Every exported function therefore runs its body through
// Guarded: for the call the floating-point exceptions are masked and
// rounding is to nearest, the host's environment (control word, status
// flags) comes back on return, and any exception ends the call in its error
// result, with the cause and code of the failure as the thread's last error.
// The lines logged during the call reach the host's log when it has ended
// (LogScope), on the host's thread and with the host's environment back.
#pragma once

#include <utility>

#include "base/diagnostics.h"
#include "base/float_env.h"

namespace qrp::diag {

// Runs `body` as one call of the C interface and answers its result, or
// `failure` when it raised.
template <typename Result, typename Body>
Result Guarded(Result failure, Body &&body) noexcept {
    const LogScope log;
    const base::LibraryFloatingPoint environment;
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        CallFailedWithCurrentException();
        return failure;
    }
}

// The same for a function without a result.
template <typename Body>
void GuardedVoid(Body &&body) noexcept {
    const LogScope log;
    const base::LibraryFloatingPoint environment;
    try {
        std::forward<Body>(body)();
    } catch (...) {
        CallFailedWithCurrentException();
    }
}

}  // namespace qrp::diag
