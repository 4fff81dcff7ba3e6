// Generation of a report's pages: regions print their bands top to bottom,
// data bands once per row with their body headers and footers, a region
// that runs out of room continues on a new page of the same layout.
#pragma once

#include <string>

#include "pack/engine/page_sink.h"
#include "pack/engine/project.h"

namespace qrp::pack {

class Generator {
  public:
    Generator(const TRvProject &project, TRvNDRWriter &writer, PageSink &sink,
              TextMeasure &measure);
    // Validates the report's references, then draws every page into the sink;
    // false with a message when a reference is missing.
    bool Run(const TRaveReport &report, std::string *error);
    int Pages() const { return pages_; }

  private:
    const TRvProject &project_;
    TRvNDRWriter &writer_;
    PageSink &sink_;
    TextMeasure &measure_;
    int pages_ = 0;
};

// The first missing reference of a report as a message; empty when none.
std::string CheckReferences(const TRvProject &project, const TRaveReport &report);

}  // namespace qrp::pack
