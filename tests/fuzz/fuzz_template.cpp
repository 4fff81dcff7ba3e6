// A template file, as any bytes: load, save, load the saved text and save
// again. A loaded project must save into a text that loads and saves the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "pack/engine/connection.h"
#include "pack/engine/project.h"

namespace {

using namespace qrp;

[[noreturn]] void Fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "template round trip: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pack::ConnectionRegistry registry;
    std::string saved;
    {
        pack::TRvProject project(&registry);
        std::string error;
        if (!project.LoadFromString(fuzz::AsText(data, size), &error))
            return 0;
        saved = project.SaveToString();
    }
    pack::TRvProject again(&registry);
    std::string error;
    if (!again.LoadFromString(saved, &error))
        Fail("the saved text does not load", error);
    if (again.SaveToString() != saved)
        Fail("the saved text saves differently", saved);
    return 0;
}
