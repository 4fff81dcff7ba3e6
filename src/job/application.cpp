/*
 * Builds the process's single Application on the first call to App.
 */
#include "job/application.h"

namespace qrp::job {

Application &App() {
    static Application app;
    return app;
}

}  // namespace qrp::job
