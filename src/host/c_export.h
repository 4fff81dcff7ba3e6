// Marks a function of the C interface as exported: the modules build with
// hidden visibility and the linker's version script only keeps what is
// visible.
#pragma once

#ifndef QRP_EXPORT
#define QRP_EXPORT __attribute__((visibility("default")))
#endif
