// The snapshot writer: the settings of one generation and the page snapshot
// stream it produces.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pack/engine/enums.h"

namespace qrp::pack {
class TRvProject;
namespace snapshot {
class PageSink;
class PageLanes;
}  // namespace snapshot
}  // namespace qrp::pack

namespace qrp::pack {

class FontManager;
class CellSink;

// The last page of a range that ends with the report.
inline constexpr int kAllPages = std::numeric_limits<int>::max();

class TRvNDRWriter {
  public:
    // Pages outside FirstPage..LastPage are laid out but not written. The
    // default range is every page, however many there are.
    int FirstPage = 1;
    int LastPage = kAllPages;
    // smUser and smMemory: the bytes go into Stream; smFile: also into FileName.
    TStreamMode StreamMode = smMemory;
    std::string FileName;
    // The stream of the last generation. A generation writes into the vector
    // given here, or makes a new one when there is none.
    std::shared_ptr<std::vector<uint8_t>> Stream;
    // When set, every page goes to this sink as soon as it is laid out (an
    // output written while the report is generated) and Stream is left as
    // it was: the pages are not kept.
    snapshot::PageSink *PageSink = nullptr;
    // When set (and PageSink is not), the pages are laid out on the lanes'
    // threads and taken back in order on the caller's (snapshot::PageLanes).
    snapshot::PageLanes *PageLanes = nullptr;

    // Receives the status text after each finished page (the status label).
    std::function<void(const std::string &status)> StatusLabel;
    // "%p" stands for the page number.
    std::string StatusFormat = "正在生成第 %p 页";

    std::string Title;
    // A landscape writer turns portrait-shaped pages (a page designed
    // landscape-shaped stays as it is); the pages say which they are.
    TOrientation Orientation = poPortrait;
    // Print scale in percent and copies: settings that the outputs apply
    // (the report job hands them on). Generation neither scales positions
    // nor fonts, so the stream keeps the report as designed.
    double ScaleX = 100;
    double ScaleY = 100;
    int Copies = 1;

    // When set (a generation on one lane), every band printed and every text
    // with its value is told to it as well (a spreadsheet output).
    CellSink *Cells = nullptr;
    // With Cells: the pages are laid out (page breaks, page numbers) but
    // nothing is drawn on them; only the cells are wanted.
    bool CellsOnly = false;

    // Fonts to measure and shape with; the process's shared set when null.
    FontManager *Fonts = nullptr;

    // Pages written by the last generation.
    int PageCount() const { return pageCount_; }

  private:
    friend class TRvProject;
    int pageCount_ = 0;
};

}  // namespace qrp::pack
