/*
 * Finds data files from the place of the running code, so an installation can be moved as a whole.
 * FindDataFile gets the code's folder through LocateCode and tries the prefix derived from it,
 * then the source data when the code runs from the build tree, and last the configured data
 * folder. The first regular file wins, and an empty string means that none was found.
 */
#include "base/install_dirs.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qrp::base {

namespace fs = std::filesystem;

namespace {

// The file that holds this code: the shared library, or the program itself
// when the modules are linked into it statically.
struct CodeFile {
    fs::path path;
    bool inProgram = false;
};

CodeFile LocateCode() {
    Dl_info info{};
    link_map *map = nullptr;
    // The address of a function defined here identifies the loaded object that holds this code.
    if (dladdr1(reinterpret_cast<void *>(&FindDataFile), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0)
        return {};
    std::error_code ec;
    // The main program's entry has no name; dli_fname is then only argv[0].
    const bool inProgram = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
    fs::path file = inProgram ? fs::read_symlink("/proc/self/exe", ec) : fs::path(info.dli_fname);
    if (ec || file.empty())
        return {};
    fs::path canonical = fs::weakly_canonical(file, ec);
    // When the path cannot be made canonical the plain one is kept; an empty path is the sign of
    // failure.
    return CodeFile{ec ? file : canonical, inProgram};
}

// The folder of the file that holds this code.
fs::path CodeDir() {
    return LocateCode().path.parent_path();
}

bool IsFile(const fs::path &path) {
    // With an error code the test does not throw for file system errors; a path that cannot be
    // examined counts as no file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// True when dir is root or a folder below it.
bool IsWithin(const fs::path &dir, const fs::path &root) {
    if (root.empty())
        return false;
    // Compares whole components, so /a/bc is not within /a/b. Links are not resolved here.
    auto [rootEnd, dirPos] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
    return rootEnd == root.end();
}

}  // namespace

std::optional<std::string> InstallPrefixOf(std::string_view codeDir, std::string_view libDir,
                                           std::string_view binDir) {
    fs::path dir = fs::path(codeDir).lexically_normal();
    if (dir.filename().empty() && dir.has_parent_path() && dir != dir.root_path())
        dir = dir.parent_path();  // "/opt/q/lib/"
    for (std::string_view sub : {libDir, binDir}) {
        const fs::path tail = fs::path(sub).lexically_normal();
        // An absolute folder does not hang below a prefix, so no prefix can be derived from it.
        if (tail.empty() || tail.is_absolute())
            continue;
        // Compare component by component from the end: "lib" must not match
        // ".../mylib".
        fs::path prefix = dir;
        bool matches = true;
        std::vector<fs::path> parts(tail.begin(), tail.end());
        // Each match strips one folder: "/opt/q/lib/x" with "lib/x" goes through "/opt/q/lib" to
        // "/opt/q".
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (*it == "." || it->empty())
                continue;
            if (prefix.filename() != *it || !prefix.has_parent_path() ||
                prefix == prefix.root_path()) {
                matches = false;
                break;
            }
            prefix = prefix.parent_path();
        }
        if (matches)
            return prefix.string();
    }
    return std::nullopt;
}

std::string FindDataFile(std::string_view relative) {
    const fs::path codeDir = CodeDir();
    if (!codeDir.empty()) {
        if (auto prefix =
                InstallPrefixOf(codeDir.string(), QRP_INSTALL_LIBDIR, QRP_INSTALL_BINDIR)) {
            fs::path file = fs::path(*prefix) / QRP_INSTALL_DATADIR / "quorreportprint" / relative;
            if (IsFile(file))
                return file.string();
        }
        if (IsWithin(codeDir, QRP_BUILD_DIR)) {
            fs::path file = fs::path(QRP_SOURCE_DATA_DIR) / relative;
            if (IsFile(file))
                return file.string();
        }
    }
    fs::path file = fs::path(QRP_INSTALL_FULL_DATADIR) / "quorreportprint" / relative;
    return IsFile(file) ? file.string() : std::string();
}

std::string SharedLibraryDir() {
    const CodeFile code = LocateCode();
    // Also empty when the code could not be located, because the path is empty then.
    return code.inProgram ? std::string() : code.path.parent_path().string();
}

bool InBuildTree(std::string_view dir) {
    return IsWithin(fs::path(dir).lexically_normal(), QRP_BUILD_DIR);
}

bool IsRegularFile(const std::string &path) {
    return IsFile(path);
}

}  // namespace qrp::base
