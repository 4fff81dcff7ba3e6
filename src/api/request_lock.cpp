/*
 * Keeps one process-wide recursive mutex, constructed thread-safely on first use.
 */
#include "api/request_lock.h"

namespace qrp::api {

std::recursive_mutex &RequestMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace qrp::api
