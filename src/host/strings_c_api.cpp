// The C face of the string list. Every function accepts NULL for the list and
// for texts (NULL is the empty text).
#include <cstdlib>
#include <memory>

#include "base/c_entry.h"
#include "host/c_export.h"
#include "host/strings_handle.h"

namespace {

using qrp::diag::Guarded;
using qrp::diag::GuardedVoid;

std::string_view TextOf(const char *s) {
    return s ? std::string_view(s) : std::string_view();
}

}  // namespace

extern "C" {

QRP_EXPORT void qrp_free(void *p) {
    GuardedVoid([&] { std::free(p); });
}

QRP_EXPORT QrpStrings *qrp_strings_new(void) {
    return Guarded<QrpStrings *>(nullptr, [] { return std::make_unique<QrpStrings>().release(); });
}

QRP_EXPORT void qrp_strings_free(QrpStrings *list) {
    GuardedVoid([&] { std::unique_ptr<QrpStrings> owned(list); });
}

QRP_EXPORT void qrp_strings_add(QrpStrings *list, const char *line) {
    // A line that does not fit in memory is not added; the cause says so.
    GuardedVoid([&] {
        if (list)
            list->list.Add(TextOf(line));
    });
}

QRP_EXPORT void qrp_strings_clear(QrpStrings *list) {
    GuardedVoid([&] {
        if (list)
            list->list.Clear();
    });
}

QRP_EXPORT int qrp_strings_count(const QrpStrings *list) {
    return Guarded(0, [&] { return list ? list->list.Count() : 0; });
}

QRP_EXPORT const char *qrp_strings_get(const QrpStrings *list, int index) {
    return Guarded<const char *>(nullptr, [&]() -> const char * {
        if (!list || index < 0 || index >= list->list.Count())
            return nullptr;
        return list->list[index].c_str();
    });
}

QRP_EXPORT const char *qrp_strings_value(const QrpStrings *list, const char *name) {
    return Guarded<const char *>(nullptr, [&]() -> const char * {
        if (!list)
            return nullptr;
        int index = list->list.IndexOfName(TextOf(name));
        if (index < 0)
            return nullptr;
        // The value is the tail of the stored line, so it is NUL-terminated.
        const std::string &line = list->list[index];
        return line.c_str() + line.find('=') + 1;
    });
}

}  // extern "C"
