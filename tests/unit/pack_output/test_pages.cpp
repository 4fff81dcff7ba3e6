/*
 * Turns UTF-8 text into positioned glyph runs and runs outside programs on the files made from
 * them. A face has to be added to the source first, since the index returned for it is what a run
 * is built from; the run then opens that font file itself and measures each character. The
 * process, directory and file helpers share no state with the text part.
 */
#include "test_pages.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace qrp::pack::output::fixtures {

uint32_t AddFace(MemoryPageSource &source, const std::string &file, int index, bool bold,
                 bool italic) {
    snapshot::FaceRef ref;
    ref.file = file;
    ref.index = index;
    ref.syntheticBold = bold;
    ref.syntheticItalic = italic;
    source.faces.push_back(ref);
    return uint32_t(source.faces.size() - 1);
}

// The lead byte alone decides the length, and continuation bytes are not checked, so the input
// must be well-formed UTF-8. For 合, bytes E5 90 88, the lead gives length 3 and the value 5;
// shifting in 0x10 gives 0x150, and then 0x08 gives 0x5408.
std::u32string Decode(const std::string &s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += size_t(len);
    }
    return out;
}

snapshot::TextRun MakeRun(const MemoryPageSource &source, uint32_t face, const std::string &utf8,
                          float sizePt, double x, double y) {
    // An index that was never added throws here, before FreeType is started.
    const snapshot::FaceRef &ref = source.faces.at(face);
    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        throw std::runtime_error("FreeType");
    FT_Face ft;
    if (FT_New_Face(lib, ref.file.c_str(), ref.index, &ft))
        throw std::runtime_error(ref.file);
    snapshot::TextRun run;
    run.face = face;
    run.sizePt = sizePt;
    run.x = x;
    run.y = y;
    run.chars = Decode(utf8);
    for (char32_t c : run.chars) {
        FT_UInt g = FT_Get_Char_Index(ft, c);
        FT_Fixed adv = 0;
        // Unscaled advances come in font units, so no character size has to be set on the face.
        FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &adv);
        run.glyphs.push_back(g);
        // Font units become inches: an advance of 1024 in a 2048-unit em at 12 pt is 0.5 * 12 / 72
        // = 0.083.
        run.advances.push_back(float(double(adv) / ft->units_per_EM * sizePt / 72));
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    return run;
}

std::string RunTool(const std::vector<std::string> &argv, int *status) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the program could not be started. _exit skips the exit handlers and
        // stdio buffers copied from the test process.
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read loop below would never see end of
    // file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reading to the end comes before waiting: a child with more output than the pipe holds would
    // block, and waitpid would never return.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit code and is reported as -1.
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

TempDir::TempDir() {
    // The process id separates test programs running at once, and the counter separates
    // directories within one.
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("qrp_output_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace qrp::pack::output::fixtures
