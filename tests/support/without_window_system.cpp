// Linked into every non-GUI test program: the window system variables are
// gone before main runs, so a request that would open a window (a preview,
// the page setup before printing) behaves as on a server instead of waiting
// for a user who is not there. GUI tests have programs of their own.
#include <cstdlib>
#include <initializer_list>

namespace {

const bool kWithoutWindowSystem = [] {
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
    return true;
}();

}  // namespace
