// Compiled, never linked, by the OpDispatch tests: with LEAVE_OUT=0 every
// kind of page operation has its handler and the file must compile; with
// LEAVE_OUT=k the k-th kind's handler is missing and it must not. Both come
// from this one file, so a failure can only be the missing handler's.
#include <variant>

#include "pack/snapshot/page.h"

namespace qrp::pack::snapshot {

static_assert(std::variant_size_v<Op> == 4,
              "a new kind of operation: give it a handler here and a test beside the others");

int Dispatch(const Op &op) {
    // The directives between the handlers keep their lines.
    // clang-format off
    const OpHandlers handle{
#if LEAVE_OUT != 1
        [](const TextRun &) { return 1; },
#endif
#if LEAVE_OUT != 2
        [](const Line &) { return 2; },
#endif
#if LEAVE_OUT != 3
        [](const Rect &) { return 3; },
#endif
#if LEAVE_OUT != 4
        [](const PictureUse &) { return 4; },
#endif
    };
    // clang-format on
    return std::visit(handle, op);
}

}  // namespace qrp::pack::snapshot
