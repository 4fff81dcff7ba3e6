/*
 * Opens libcups at run time and looks up each table function by name, all or nothing: the caller
 * gets a table with every pointer set, or null and a reason.
 */
#include "device/cups_library.h"

#include <dlfcn.h>

namespace qrp::device {

std::unique_ptr<CupsLibrary> CupsLibrary::Load(const char *soname, std::string *error) {
    // Kept mapped for the process: libcups keeps per-thread state and
    // handlers that must not outlive its code.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror clears its message once read, so the result is kept rather than asked for twice.
        const char *why = dlerror();
        if (error)
            *error = why ? why : soname;
        return nullptr;
    }
    std::unique_ptr<CupsLibrary> library(new CupsLibrary());
    library->handle_ = handle;
    // Holds the first name not found; later lookups still run but do not replace it.
    const char *missing = nullptr;
#define QRP_CUPS_RESOLVE(name)                                                 \
    library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!library->name && !missing)                                            \
        missing = #name;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    QRP_CUPS_FUNCTIONS(QRP_CUPS_RESOLVE)
#pragma GCC diagnostic pop
#undef QRP_CUPS_RESOLVE
    if (missing) {
        if (error)
            *error = std::string(soname) + " 缺少函数 " + missing;
        // library already owns the handle, so its destructor closes it here.
        return nullptr;
    }
    return library;
}

CupsLibrary::~CupsLibrary() {
    // Gives back the reference only; RTLD_NODELETE keeps the code mapped.
    if (handle_)
        dlclose(handle_);
}

}  // namespace qrp::device
