// Generation of a report's pages into the page snapshot stream: regions
// print their bands top to bottom, data bands once per row with their body
// headers and footers, a region that runs out of room continues on a new
// page of the same layout.
#pragma once

#include <string>

#include "pack/engine/project.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

class Generator {
  public:
    // Draws into `out` (placing and shaping text with `fonts`, which should be
    // the writer's own); the writer gives page range, orientation, title and
    // the status label.
    Generator(const TRvProject &project, TRvNDRWriter &writer, snapshot::StreamWriter &out,
              FontManager &fonts);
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
    int pages_ = 0;
};

// The first missing reference of a report as a message; empty when none.
std::string CheckReferences(const TRvProject &project, const TRaveReport &report);

}  // namespace qrp::pack
