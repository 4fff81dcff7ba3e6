// The object behind the C interface's QrpStrings, for the library's own code
// that receives or hands out string lists.
#pragma once

#include "host/strings.h"
#include "quorreportprint.h"

struct QrpStrings {
    qrp::host::StringList list;
};
