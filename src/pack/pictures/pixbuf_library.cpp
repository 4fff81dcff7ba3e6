/*
 * Opens a shared library at run time and fills a table of function pointers from it, all or
 * nothing. Load builds a fresh table, while Shared calls Load once per process and gives later
 * callers the same outcome, be it the table or the reason for the failure.
 */
#include "pack/pictures/pixbuf_library.h"

#include <dlfcn.h>

#include <mutex>

namespace qrp::pack::pictures {

std::unique_ptr<PixbufLibrary> PixbufLibrary::Load(const char *soname, std::string *error) {
    // Kept mapped for the process: GObject types cannot be unregistered.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char *why = dlerror();
        if (error)
            *error = why ? why : soname;
        return nullptr;
    }
    std::unique_ptr<PixbufLibrary> library(new PixbufLibrary());
    library->handle_ = handle;
    const char *missing = nullptr;
    // The handle's look-up covers the libraries it depends on (GObject, GLib).
#define QRP_PIXBUF_RESOLVE(name)                                               \
    library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!library->name && !missing)                                            \
        missing = #name;
    // The look-ups go on after a miss, but only the first missing name is reported.
    QRP_PIXBUF_FUNCTIONS(QRP_PIXBUF_RESOLVE)
#undef QRP_PIXBUF_RESOLVE
    if (missing) {
        if (error)
            *error = std::string(soname) + " 缺少函数 " + missing;
        return nullptr;
    }
    return library;
}

// A failed load is not retried. call_once also makes concurrent first callers wait until library
// and why are set, and neither changes afterwards.
const PixbufLibrary *PixbufLibrary::Shared(std::string *error) {
    static std::once_flag loaded;
    static std::unique_ptr<PixbufLibrary> library;
    static std::string why;
    std::call_once(loaded, [] {
        std::string reason;
        library = Load(kSoname, &reason);
        if (!library)
            why = "无法加载图片库 " + std::string(kSoname) + "：" + reason;
    });
    if (!library && error)
        *error = why;
    return library.get();
}

PixbufLibrary::~PixbufLibrary() {
    if (handle_)
        dlclose(handle_);
}

}  // namespace qrp::pack::pictures
