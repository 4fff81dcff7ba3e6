// Generation of a report's pages into the page snapshot stream: regions
// print their bands top to bottom, data bands once per row with their body
// headers and footers, a region that runs out of room continues on a new
// page of the same layout.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/convert.h"
#include "pack/engine/project.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

// Where a report's layout stands at the start of a page: the band and row
// every region has reached, the current rows and the running totals. The
// pagination pass finds them; a lane restores one and lays out from there.
struct PageStart;

// The page starts of one generation, from the pagination pass to the lanes
// that lay the pages out (see GenerationLane). Used from several threads.
class PageBreaks {
  public:
    // `found` is called on the pagination thread after each start is kept.
    // With `everyPage` the start of every page is kept (to compare passes),
    // else only those of the runs of pages the lanes take.
    explicit PageBreaks(std::function<void(int page)> found = {}, bool everyPage = false);
    ~PageBreaks();
    PageBreaks(const PageBreaks &) = delete;
    PageBreaks &operator=(const PageBreaks &) = delete;

    bool EveryPage() const { return everyPage_; }
    // The pagination side: the start of `page` (from 1); a page finished
    // (for progress); the end, after `pages` pages laid out (also where a
    // failed or stopped pass ended).
    void Keep(int page, std::unique_ptr<PageStart> start);
    void Walked(int page) { walked_.store(page, std::memory_order_release); }
    void End(int pages);
    // The pass waits in Keep while more than `starts` starts are kept and
    // not taken (0: never), until a lane ends: a lane that has ended takes
    // no more, so its starts would hold the pass for ever.
    void KeepAhead(size_t starts);
    void LaneEnded();
    // The lanes' side: the start of `page` once found, taken out of the
    // store; null when the report ended before it or the pass was stopped.
    std::unique_ptr<PageStart> Take(int page);
    // Pages laid out, once the pass has ended (waits for it).
    int Total();
    // Pages the pass has finished so far.
    int Walked() const { return walked_.load(std::memory_order_acquire); }
    // Ends the pass early and wakes every lane waiting for a start.
    void Stop();
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

    // The kept start of `page` as text (where each region stands, the
    // current rows, the running totals); empty when none is kept.
    std::string Describe(int page) const;

  private:
    // Wakes every lane waiting for a start; under the lock.
    void WakeAll();

    const std::function<void(int)> found_;
    const bool everyPage_;
    mutable std::mutex mutex_;
    std::condition_variable changed_, room_;
    std::map<int, std::unique_ptr<PageStart>> starts_;
    // The lanes waiting for a start, by its page; under the lock.
    std::map<int, std::condition_variable *> waiting_;
    bool ended_ = false;
    size_t ahead_ = 0;
    bool released_ = false;  // a lane has ended
    int total_ = 0;
    std::atomic<int> walked_{0};
    std::atomic<bool> stopped_{false};
};

// How a generation shares the work of laying out a report with others on
// threads of their own (see snapshot::PageLanes).
struct GenerationLane {
    enum class Role : uint8_t {
        // Lays out and writes every page in range: the only generation.
        Whole,
        // The pagination pass: lays out every page writing none, measuring
        // only what decides a break (memo heights, which band fits), and
        // keeps the start of every run of pages the lanes take in `breaks`.
        Breaks,
        // Lane `lane` of `lanes`: takes runs of kLanePages pages through
        // `nextRun`, the start of each from `breaks`, and lays out and
        // writes those only.
        Pages,
    };
    Role role = Role::Whole;
    int lanes = 1;
    int lane = 0;
    // Breaks and Pages; with Whole, every page's start is kept there too.
    PageBreaks *breaks = nullptr;
    // Pages: the next run of pages this lane lays out (-1: none).
    std::function<int()> nextRun;
    // Pages: the pages (from 1) of the run being laid out.
    int runFirst = 0, runLast = -1;
    // Pages: counts the pages the lanes have laid out, for the progress the
    // caller reports (a lane never calls the writer's status label itself).
    std::atomic<int> *laidOut = nullptr;
    // The time of generation every lane prints (else each would read the clock).
    std::optional<DateTime> now;
};

// Test seam: a lower bound on the pages of one generation (0 restores the
// standard 1,000,000), so that a report past it can be shown to fail.
void SetMaxGeneratedPagesForTesting(int pages);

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
    // Pages laid out, written or not (a lane: the last page it laid out).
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
