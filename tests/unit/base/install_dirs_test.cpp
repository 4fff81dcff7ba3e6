// The installation prefix of the folder the code runs from, and the data the
// code in the build tree finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/install_dirs.h"

namespace {

struct PrefixCase {
    const char *codeDir;
    const char *libDir;
    const char *binDir;
    std::optional<std::string> prefix;
};

TEST(InstallPrefixOf, LibraryAndProgramFolders) {
    const PrefixCase cases[] = {
        {"/usr/lib/x86_64-linux-gnu", "lib/x86_64-linux-gnu", "bin", "/usr"},
        {"/tmp/root/usr/lib/x86_64-linux-gnu", "lib/x86_64-linux-gnu", "bin", "/tmp/root/usr"},
        {"/opt/q/lib", "lib", "bin", "/opt/q"},
        {"/opt/q/lib/", "lib", "bin", "/opt/q"},
        {"/opt/q/bin", "lib", "bin", "/opt/q"},
        {"/opt/q/bin", "lib/x86_64-linux-gnu", "bin", "/opt/q"},
        // A folder that only ends like the library folder is no installation.
        {"/opt/q/mylib", "lib", "bin", std::nullopt},
        {"/opt/q/lib", "lib/x86_64-linux-gnu", "bin", std::nullopt},
        {"/work/build/release/src", "lib", "bin", std::nullopt},
        {"/lib", "lib", "bin", "/"},
        // Absolute folders are not relative to any prefix.
        {"/usr/lib", "/usr/lib", "/usr/bin", std::nullopt},
    };
    for (const PrefixCase &c : cases) {
        SCOPED_TRACE(c.codeDir);
        EXPECT_EQ(qrp::base::InstallPrefixOf(c.codeDir, c.libDir, c.binDir), c.prefix);
    }
}

TEST(FindDataFile, BuildTreeFindsTheSourceData) {
    EXPECT_EQ(std::filesystem::path(qrp::base::FindDataFile("fonts/fonts.conf")),
              std::filesystem::path(QRP_SOURCE_DIR) / "data/fonts/fonts.conf");
    EXPECT_EQ(qrp::base::FindDataFile("fonts/no-such-file.conf"), "");
}

}  // namespace
