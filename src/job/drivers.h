// The print and preview drivers: each generates every page of the job's
// selected report into an in-memory page snapshot stream and hands the pages
// on. A driver returns normally or raises.
#pragma once

#include <functional>
#include <string>

#include "job/printer_target.h"

namespace qrp::pack::snapshot {
class PageSink;
class PageLanes;
}  // namespace qrp::pack::snapshot

namespace qrp::job {

class TRvReport;

// Generates the pages; the status text of every finished page goes to the
// process-wide status listener (the status window's label).
void Generate(TRvReport &job);
// Generates the pages of `span` (every page is laid out and counted) and
// hands each one to `sink` as soon as it is finished; the writer keeps no
// stream. Raises when generation fails.
void GenerateTo(TRvReport &job, pack::snapshot::PageSink &sink, PageSpan span);
// The same with the pages laid out on the lanes' threads and taken back in
// order on this one (the status text still comes on this thread).
void GenerateTo(TRvReport &job, pack::snapshot::PageLanes &lanes, PageSpan span);

// Prints the page range of the job's settings, one print job per copy.
void PrintToPrinter(TRvReport &job, std::string &msg);

void ShowPreviewWindow(TRvReport &job);
void RefreshPreview(TRvReport &job);
void ShowEmbeddedPreview(TRvReport &job);

// Where the last print job of the process went: the files of the PDF
// printer, or the printer's name (for the command line).
const std::string &LastPrintOutput();

// Receives "正在生成第 n 页" while pages are generated; empty for none.
void SetStatusListener(std::function<void(const std::string &)> listener);

}  // namespace qrp::job
