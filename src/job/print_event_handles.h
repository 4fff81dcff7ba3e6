// The handles that name the print action of an embedded preview for the
// host. The host's print event carries a handle, never a pointer to the
// window: the window registers its action while it lives and withdraws it
// when it is destroyed, so a call through an event handed out earlier finds
// nothing and does nothing.
#pragma once

#include <functional>

namespace qrp::job {

using PrintAction = std::function<void(void *sender)>;

// A new handle for the action; handles are never reused within a process.
void *RegisterPrintAction(PrintAction action);

// The handle names nothing from now on. Unknown handles are ignored.
void UnregisterPrintAction(void *handle);

// True while the handle names an action.
bool PrintActionRegistered(void *handle);

// Runs the action the handle names, if any; false when it names none. The
// action may withdraw its own handle while it runs.
bool InvokePrintAction(void *handle, void *sender);

// The code word of the print event the driver hands out: runs the action
// its object word names.
void CallPrintAction(void *object, void *sender);

}  // namespace qrp::job
