// The C face of the string list. Every function accepts NULL for the list and
// for texts (NULL is the empty text).
#include <cstdlib>
#include <new>

#include "host/c_export.h"
#include "host/strings_handle.h"

namespace {
std::string_view TextOf(const char *s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

extern "C" {

QRP_EXPORT void qrp_free(void *p) {
    std::free(p);
}

QRP_EXPORT QrpStrings *qrp_strings_new(void) {
    return new (std::nothrow) QrpStrings();
}

QRP_EXPORT void qrp_strings_free(QrpStrings *list) {
    delete list;
}

QRP_EXPORT void qrp_strings_add(QrpStrings *list, const char *line) {
    if (!list)
        return;
    try {
        list->list.Add(TextOf(line));
    } catch (const std::bad_alloc &) {
        // The line is not added; a C caller has no exception to catch.
    }
}

QRP_EXPORT void qrp_strings_clear(QrpStrings *list) {
    if (list)
        list->list.Clear();
}

QRP_EXPORT int qrp_strings_count(const QrpStrings *list) {
    return list ? list->list.Count() : 0;
}

QRP_EXPORT const char *qrp_strings_get(const QrpStrings *list, int index) {
    if (!list || index < 0 || index >= list->list.Count())
        return nullptr;
    return list->list[index].c_str();
}

QRP_EXPORT const char *qrp_strings_value(const QrpStrings *list, const char *name) {
    if (!list)
        return nullptr;
    int index = list->list.IndexOfName(TextOf(name));
    if (index < 0)
        return nullptr;
    // The value is the tail of the stored line, so it is NUL-terminated.
    const std::string &line = list->list[index];
    return line.c_str() + line.find('=') + 1;
}

}  // extern "C"
