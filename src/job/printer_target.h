// The printer render target: a page range of a generated stream printed on
// the printer device's selected printer as one print job per copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/engine/writer.h"

namespace qrp::pack::snapshot {
class StreamReader;
}

namespace qrp::job {

// Pages from `first` to `last`, counted from 1; pages past the end are cut.
struct PageSpan {
    int first = 1;
    int last = pack::kAllPages;
};

// Prints the writer's stream (which it consumes) and returns where the output went (the files
// of the PDF printer, or the printer's name); raises when nothing can be
// printed or the printer refuses the job.
std::string PrintStream(pack::TRvNDRWriter &writer, PageSpan span, int copies);

// The same for pages already read (a preview's), which stay as they are: the
// span is cut to the pages there are, the scales are the print scales in
// percent.
std::string PrintPages(const pack::snapshot::StreamReader &reader, double scaleX, double scaleY,
                       PageSpan span, int copies);

class TRvReport;

// Where one print job went, for the user to find it: the printer, the kind
// of its backend ("cups", "pdf"), the paper it was sent with, and what the
// backend answered (the files of the PDF printer, the print system's job
// numbers).
struct PrintDestination {
    std::string printer;
    std::string kind;
    std::string paper;
    std::vector<std::string> outputs;
};

// The destinations of the print jobs submitted since the last call, oldest
// first (a preview may print several times while it is shown).
std::vector<PrintDestination> TakePrintDestinations();

// A report whose data has at most this many rows (or that has none) is laid
// out and written on the calling thread alone, unless QRP_THREADS asks for
// threads.
inline constexpr int64_t kFewRows = 100;
// True for such a report.
bool FewRows(const TRvReport &job);

// Generates the job's report straight into a PDF file at `path` (through the
// atomic writer: the file appears whole or not at all) and returns the
// number of pages written; raises when the file cannot be written or the
// span holds no page.
// With `scratch`, `path` is a private temporary file the caller made and
// removes: it is written straight, without the atomic writer's sync.
int GeneratePdfFile(TRvReport &job, const std::string &path, PageSpan span, bool scratch = false);

// Generates the job's report and prints the pages of `span` as they are
// laid out (the document is written while the report is generated, so no
// page stream is kept); returns and raises as PrintStream does.
std::string PrintWhileGenerating(TRvReport &job, PageSpan span, int copies);

}  // namespace qrp::job
