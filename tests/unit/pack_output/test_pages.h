// Pages for output tests: text runs made with FreeType straight from font
// files, and the poppler and qpdf tools run on temporary files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pack/output/page_source.h"

namespace qrp::pack::output::fixtures {

inline const char *kLatinFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char *kChineseFont = "/usr/share/fonts/truetype/arphic/uming.ttc";

// Adds a face to the source's table; its index.
uint32_t AddFace(MemoryPageSource &source, const std::string &file, int index = 0,
                 bool bold = false, bool italic = false);

// A run of UTF-8 text in a face of the source at (x, y) inches, size in points.
snapshot::TextRun MakeRun(const MemoryPageSource &source, uint32_t face, const std::string &utf8,
                          float sizePt, double x, double y);

// Runs a program with fixed arguments; its standard output, and its exit
// status in *status.
std::string RunTool(const std::vector<std::string> &argv, int *status = nullptr);

// A fresh directory under the system's temporary directory, removed with it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace qrp::pack::output::fixtures
