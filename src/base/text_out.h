// Writing a "text out" argument of the C interface: the caller's char * is
// NULL or a string from malloc; it is replaced by a malloc'ed copy.
#pragma once

#include <string_view>

namespace qrp::base {

// Frees *msg and stores a copy of text. A NULL msg is ignored; when no memory
// is left the old text stays.
void SetTextOut(char **msg, std::string_view text);

}  // namespace qrp::base
