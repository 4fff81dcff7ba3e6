// A scratch folder for one test program: made on first use (with a pdf/
// folder for the PDF printer), named by the program's process id so that
// two build trees tested at once never share it, and removed when the
// program ends (children that leave through _exit leave it to their parent).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qrp::testing {

inline std::string ProcessScratch(const std::string &name) {
    namespace fs = std::filesystem;
    static const std::string dir = [&] {
        fs::path d =
            fs::path(::testing::TempDir()) / ("qrp-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(d);
        static const struct Cleanup {
            fs::path dir;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(dir, ec);
            }
        } cleanup{d};
        fs::create_directories(d / "pdf");
        return d.string();
    }();
    return dir;
}

}  // namespace qrp::testing
