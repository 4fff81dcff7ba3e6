/*
 * Replaces the caller's malloc'ed string; the copy is complete before the old text is freed, so
 * text may point into it.
 */
#include "base/text_out.h"

#include <cstdlib>
#include <cstring>

namespace qrp::base {

void SetTextOut(char **msg, std::string_view text) {
    if (!msg)
        return;
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy)
        return;
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    std::free(*msg);
    *msg = copy;
}

}  // namespace qrp::base
