#include "job/print_event_handles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qrp::job {

namespace {

// Process-wide: the host may call an old event at any time after the window
// is gone. A host calling from a wrong thread must not corrupt the table, so
// it is locked; the action itself decides whether it may run there.
struct Registry {
    std::mutex mutex;
    std::uintptr_t next = 1;
    std::map<std::uintptr_t, std::shared_ptr<PrintAction>> actions;
};

Registry &Actions() {
    static Registry registry;
    return registry;
}

std::uintptr_t Key(void *handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

void *RegisterPrintAction(PrintAction action) {
    Registry &r = Actions();
    const std::lock_guard lock(r.mutex);
    const std::uintptr_t key = r.next++;
    r.actions.emplace(key, std::make_shared<PrintAction>(std::move(action)));
    return reinterpret_cast<void *>(key);
}

void UnregisterPrintAction(void *handle) {
    Registry &r = Actions();
    const std::lock_guard lock(r.mutex);
    r.actions.erase(Key(handle));
}

bool PrintActionRegistered(void *handle) {
    Registry &r = Actions();
    const std::lock_guard lock(r.mutex);
    return r.actions.count(Key(handle)) != 0;
}

bool InvokePrintAction(void *handle, void *sender) {
    std::shared_ptr<PrintAction> action;
    {
        Registry &r = Actions();
        const std::lock_guard lock(r.mutex);
        const auto found = r.actions.find(Key(handle));
        if (found == r.actions.end())
            return false;
        // Held while it runs: the window may go (and withdraw the handle)
        // during the action, e.g. while its page setup dialog is open.
        action = found->second;
    }
    if (*action)
        (*action)(sender);
    return true;
}

void CallPrintAction(void *object, void *sender) {
    InvokePrintAction(object, sender);
}

}  // namespace qrp::job
