// Where the library finds the data files it ships (the font configuration,
// the samples): the data folder of the installation it runs from, found from
// the code's own location so that an installation moved to another prefix or
// unpacked into another root still finds its own data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qrp::base {

// The installation prefix of a folder that holds installed code: "/opt/q" for
// "/opt/q/lib" when libDir is "lib". libDir and binDir are relative to the
// prefix ("lib/x86_64-linux-gnu", "bin"); nothing when the folder is neither.
std::optional<std::string> InstallPrefixOf(std::string_view codeDir, std::string_view libDir,
                                           std::string_view binDir);

// The path of a data file ("fonts/fonts.conf"): in share/quorreportprint of
// the installation the running code belongs to; for code in the build tree,
// the source tree's data folder; else the data folder of the configured
// prefix. Empty when the file is in none of them.
std::string FindDataFile(std::string_view relative);

// The folder of the shared library that holds this code; empty when the code
// is linked into the program itself.
std::string SharedLibraryDir();

// True when `dir` is the build tree of this code or a folder below it.
bool InBuildTree(std::string_view dir);

// True when `path` names a regular file (after links); false on any error.
bool IsRegularFile(const std::string &path);

}  // namespace qrp::base
