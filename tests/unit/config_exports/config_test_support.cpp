/*
 * Gives the config export tests their scratch files and small wrappers around the C interface. A
 * Scratch makes its own directory, fixtures or literal text are put into it, and the path returned
 * goes to the export under test. ReadFile then gives the bytes to compare, and Lines turns a
 * returned list into a vector.
 */
#include "config_test_support.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace config_test {

Scratch::Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrp-config-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a writable buffer,
    // and pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ec;
    // Gives the owner access again in case a test took it away, since the files inside could not
    // be removed otherwise. Errors go to ec because a destructor must not throw.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
}

std::string Scratch::Copy(const std::string &name) const {
    std::filesystem::path to = dir_ / name;
    std::filesystem::copy_file(std::filesystem::path(QRP_FIXTURES) / "config" / name, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
}

std::string Scratch::Write(const std::string &name, const std::string &content) const {
    std::filesystem::path to = dir_ / name;
    // The stream closes at the end of the statement, so the content is on disk before the path is
    // returned.
    std::ofstream(to, std::ios::binary) << content;
    return to.string();
}

std::string ReadFile(const std::string &path) {
    // Binary mode keeps line ends as they are, so comparisons are byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Msg::Msg() {
    // Starts with text on the heap, so a test can tell a message that was replaced from one left
    // alone.
    p = strdup("old message");
}

Strings::Strings(std::initializer_list<const char *> lines) : p(qrp_strings_new()) {
    for (const char *line : lines)
        qrp_strings_add(p, line);
}

std::vector<std::string> Lines(const QrpStrings *list) {
    std::vector<std::string> out;
    for (int i = 0; i < qrp_strings_count(list); ++i)
        out.emplace_back(qrp_strings_get(list, i));
    return out;
}

}  // namespace config_test
