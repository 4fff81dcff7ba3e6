// Generation of a report's pages into the page snapshot stream: regions
// print their bands top to bottom, data bands once per row with their body
// headers and footers, a region that runs out of room continues on a new
// page of the same layout.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "base/convert.h"
#include "pack/engine/project.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

// One of several generations of the same report on threads of their own
// (see snapshot::PageLanes): each lays out every page and writes only those
// of its lane, so that totals, page numbers and page breaks are what one
// generation has, and the pages are built side by side.
struct GenerationLane {
    int lanes = 1;
    int lane = 0;
    // The pages laid out so far, kept by lane 0 for the progress the caller
    // reports: a lane never calls the writer's status label itself.
    std::atomic<int> *laidOut = nullptr;
    // Lane 0 calls this after every page it lays out, with the count so
    // far: the other lanes start as its walk nears their first pages.
    std::function<void(int laidOut)> walked;
    // The time of generation every lane prints (else each would read the clock).
    std::optional<DateTime> now;
};

class Generator {
  public:
    // Draws into `out` (placing and shaping text with `fonts`, which should be
    // the writer's own); the writer gives page range, orientation, title and
    // the status label.
    Generator(const TRvProject &project, TRvNDRWriter &writer, snapshot::StreamWriter &out,
              FontManager &fonts, GenerationLane lane = {});
    // Validates the report's references, then writes every page; false with
    // a message when a reference is missing (nothing is written then).
    bool Run(const TRaveReport &report, std::string *error);
    // Pages laid out, written or not.
    int Pages() const { return pages_; }

  private:
    const TRvProject &project_;
    TRvNDRWriter &writer_;
    snapshot::StreamWriter &out_;
    FontManager &fonts_;
    GenerationLane lane_;
    int pages_ = 0;
};

// The local time now, as reports print it (days since 1899-12-30).
DateTime GenerationTime();

// The first missing reference of a report as a message; empty when none.
std::string CheckReferences(const TRvProject &project, const TRaveReport &report);

}  // namespace qrp::pack
