// A PDF document's pages made ready on several threads: each lane's pages
// are turned into compressed content on the lane's thread, and the
// generating thread writes them in page order (see snapshot::PageLanes).
// The document comes out byte for byte the same for any number of lanes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pack/output/pdf_document.h"
#include "pack/output/pdf_page.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::output {

class PdfLanes final : public snapshot::PageLanes {
  public:
    // `lanes` of at least 1; with 1 the pages go into the document as they
    // come, on the caller's thread.
    PdfLanes(PdfDocument &document, const PdfOptions &options, int lanes);
    ~PdfLanes() override;
    PdfLanes(const PdfLanes &) = delete;
    PdfLanes &operator=(const PdfLanes &) = delete;

    int LaneCount() const override;
    snapshot::PageSink &Sink(int lane) override;
    int NextRun(int lane) override;
    void LaneEnded(int lane) override;
    bool Collect(const std::function<void()> &tick) override;

    // Runs the lanes may have taken beyond the last one written.
    int RunsAhead() const { return window_; }

    // The failure that stopped the pages (the earliest page's when several
    // lanes failed); empty when none.
    std::string Error() const;

  private:
    class Lane;
    // A failure at a page; the earliest page's message is kept and every
    // lane is told to stop.
    void Fail(int page, const std::string &message);
    bool Take(Lane &lane, PreparedPage &page);
    // Stops every lane and wakes whoever waits (a lane for room or for the
    // codes, the writer for a page).
    void Stop();
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
    // The document's content codes, made from page 0 by its lane (`content`
    // is that page's); the other lanes wait for them. Null once stopped.
    const ContentCodes *Codes(int page, const std::string &content);
    // Makes the codes known (once) and wakes the lanes waiting for them.
    void PublishCodes(std::unique_ptr<ContentCodes> codes);

    PdfDocument &document_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    // Each lane hands its pages over under a lock of its own; what is
    // shared by all is read without a lock on the way of every page.
    std::atomic<bool> stopped_{false};
    std::atomic<const ContentCodes *> codes_{nullptr};
    // The runs taken: by whom, how many are written, how far the lanes may
    // go ahead of the writer.
    std::mutex runsMutex_;
    std::condition_variable runRoom_, runTaken_;
    std::vector<int> owners_;  // the lane of each run taken
    int runsWritten_ = 0;
    int window_ = 0;
    int lanesEnded_ = 0;
    bool writerWaitsForRun_ = false;
    std::mutex codesMutex_;
    std::condition_variable codesMade_;
    std::unique_ptr<ContentCodes> ownCodes_;  // under codesMutex_
    mutable std::mutex errorMutex_;
    int failedPage_ = 0;
    std::string error_;
};

}  // namespace qrp::pack::output
