// The one lock every exported function holds while it runs.
//
// The printer device, the paper settings saved around a request, the job's
// dataset connection and the window references are process-wide, so two
// requests must never run at once: a second caller waits until the first has
// finished. The lock is recursive because a request may call back into the
// library on the same thread (a modal preview runs inside a request, and a Qt
// host may call an export again from a slot it runs there).
#pragma once

#include <mutex>

namespace qrp::api {

// The lock itself; hold it through RequestLock, not by hand.
std::recursive_mutex &RequestMutex();

// Holds the request lock for the lifetime of the object.
class RequestLock {
  public:
    RequestLock() : lock_(RequestMutex()) {}
    RequestLock(const RequestLock &) = delete;
    RequestLock &operator=(const RequestLock &) = delete;

  private:
    std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace qrp::api
