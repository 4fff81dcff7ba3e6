// The library's application object: the process-wide owner of the
// components every job registers by name (the dataset connection).
#pragma once

#include "pack/engine/connection.h"

namespace qrp::job {

struct Application {
    pack::ConnectionRegistry Connections;
};

Application &App();

}  // namespace qrp::job
