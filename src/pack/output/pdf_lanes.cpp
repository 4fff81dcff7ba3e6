#include "pack/output/pdf_lanes.h"

#include <algorithm>
#include <limits>

namespace qrp::pack::output {

namespace {

// Runs a lane may take ahead of the writer, on average: enough to go on
// past a lane held up for a while, little memory (a few pages each).
constexpr int kRunsAheadPerLane = 4;
// Spent buffers a lane keeps for its next pages.
constexpr size_t kSpares = 2 * snapshot::kLanePages;

}  // namespace

class PdfLanes::Lane final : public snapshot::PageSink {
  public:
    Lane(PdfLanes &owner, const PdfOptions &options, int index, int count)
        : owner_(owner),
          content_(owner.document_.Faces(), options.scaleX / 100, options.scaleY / 100),
          index_(index),
          count_(count) {}

    bool TakePage(int local, const snapshot::Page &page, bool deferred,
                  const snapshot::ResourceTable &resources) override {
        const int at = PageOf(local);
        PreparedPage prepared = Room();
        std::string error;
        if (!content_.Prepare(at, page, resources, deferred, prepared, &error)) {
            owner_.Fail(at, error);
            return false;
        }
        return Compress(at, prepared) && Hand(std::move(prepared), false);
    }

    bool TakeAppendix(int local, const std::vector<snapshot::Op> &ops,
                      const snapshot::ResourceTable &resources) override {
        const int at = PageOf(local);
        PreparedPage prepared = Room();
        std::string error;
        if (!content_.PrepareAppendix(at, ops, resources, prepared, &error)) {
            owner_.Fail(at, error);
            return false;
        }
        // The appendix has a page, so the codes are there.
        if (!Compress(at, prepared))
            return false;
        if (count_ > 1) {
            // Kept until every page is written: one on each page of a long
            // report, so only its bytes.
            prepared.content.shrink_to_fit();
            prepared.deflated.resize(prepared.deflatedSize);
            prepared.deflated.shrink_to_fit();
        }
        return Hand(std::move(prepared), true);
    }

    const ContentLane &content() const { return content_; }

    // On the lane's thread: a run it has taken.
    void Took(int run) { runs_.push_back(run); }
    bool TookRunZero() const { return !runs_.empty() && runs_.front() == 0; }

    // Between this lane's thread and the writer, under `mutex` (one a lane:
    // the lanes never wait for each other's hand-over).
    std::mutex mutex;
    std::deque<PreparedPage> ready, appendices;
    std::vector<PreparedPage> spare;
    bool ended = false;
    bool writerWaits = false;  // for a page of this lane
    // The writer waits on `given` for the lane's next page.
    std::condition_variable given;

  private:
    // The document page of the lane's `local`-th page: its runs hold whole
    // runs of pages but the report's last.
    int PageOf(int local) const {
        if (count_ == 1)
            return local;
        return runs_.at(size_t(local / snapshot::kLanePages)) * snapshot::kLanePages +
               local % snapshot::kLanePages;
    }

    // The buffers a page is made in: those of a page written before, and
    // the lane's own room for the content before it is compressed.
    PreparedPage Room() {
        PreparedPage page = std::move(next_);
        if (contentRoom_.capacity() > 0)
            page.content = std::move(contentRoom_);
        return page;
    }

    // With the document's codes; false once the lanes are stopped. With
    // several lanes a page waits for the writer with its compressed bytes
    // only: the compressor's room (as large as the content) stays here.
    bool Compress(int at, PreparedPage &page) {
        const ContentCodes *codes = owner_.Codes(at, page.content);
        if (!codes)
            return false;
        if (count_ == 1) {
            content_.Compress(page, *codes);
            return true;
        }
        page.deflated.swap(deflateRoom_);
        content_.Compress(page, *codes);
        deflateRoom_.assign(page.deflated.begin(),
                            page.deflated.begin() + std::ptrdiff_t(page.deflatedSize));
        page.deflated.swap(deflateRoom_);
        return true;
    }

    // One lane: straight into the document. Several: to the writer (the runs
    // a lane takes keep it near enough to the writer).
    bool Hand(PreparedPage page, bool appendix) {
        if (count_ == 1) {
            // All on one thread: the document's spent buffers serve the next page.
            const bool taken = owner_.Take(*this, page);
            next_ = std::move(page);
            return taken;
        }
        if (page.deflatedSize > 0 && !appendix) {
            // Only its compressed bytes are written: the content's room
            // stays for the next page rather than wait with it (tens of KB
            // a page).
            contentRoom_ = std::move(page.content);
            page.content = std::string();
        }
        std::unique_lock lock(mutex);
        if (owner_.Stopped())
            return false;
        if (!spare.empty()) {
            next_ = std::move(spare.back());
            spare.pop_back();
        }
        if (appendix) {
            appendices.push_back(std::move(page));
            return true;
        }
        ready.push_back(std::move(page));
        const bool wake = writerWaits;
        lock.unlock();
        if (wake)
            given.notify_one();
        return true;
    }

    PdfLanes &owner_;
    ContentLane content_;
    int index_, count_;
    PreparedPage next_;  // the buffers the next page is made in
    std::string contentRoom_;
    std::vector<uint8_t> deflateRoom_;
    std::vector<int> runs_;  // taken, in order
};

PdfLanes::PdfLanes(PdfDocument &document, const PdfOptions &options, int lanes)
    : document_(document) {
    const int count = std::max(1, lanes);
    for (int i = 0; i < count; ++i)
        lanes_.push_back(std::make_unique<Lane>(*this, options, i, count));
    window_ = kRunsAheadPerLane * count;
}

PdfLanes::~PdfLanes() = default;

int PdfLanes::LaneCount() const {
    return int(lanes_.size());
}

snapshot::PageSink &PdfLanes::Sink(int lane) {
    return *lanes_.at(size_t(lane));
}

int PdfLanes::NextRun(int lane) {
    Lane &l = *lanes_.at(size_t(lane));
    std::unique_lock lock(runsMutex_);
    runRoom_.wait(lock, [&] { return Stopped() || int(owners_.size()) < runsWritten_ + window_; });
    if (Stopped())
        return -1;
    const int run = int(owners_.size());
    owners_.push_back(lane);
    const bool wake = writerWaitsForRun_;
    lock.unlock();
    l.Took(run);
    if (wake)
        runTaken_.notify_one();
    return run;
}

void PdfLanes::LaneEnded(int lane) {
    Lane &l = *lanes_.at(size_t(lane));
    {
        std::lock_guard lock(l.mutex);
        l.ended = true;
    }
    if (l.TookRunZero() && !codes_.load(std::memory_order_acquire)) {
        // No page 0 (its lane failed first): the other lanes must not wait
        // for its codes. Their pages are never written, as the document
        // would miss page 0.
        PublishCodes(std::make_unique<ContentCodes>(std::string_view()));
    }
    {
        std::lock_guard lock(runsMutex_);
        ++lanesEnded_;
    }
    runTaken_.notify_one();
    l.given.notify_one();
}

std::string PdfLanes::Error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

void PdfLanes::Fail(int page, const std::string &message) {
    {
        std::lock_guard lock(errorMutex_);
        if (error_.empty() || page < failedPage_) {
            error_ = message.empty() ? "无法输出生成的页面" : message;
            failedPage_ = page;
        }
    }
    Stop();
}

void PdfLanes::Stop() {
    stopped_.store(true, std::memory_order_release);
    // Whoever waits checks `stopped_` under the lock it waits with: taking
    // each lock once after setting it means no wait misses the stop.
    for (const auto &lane : lanes_) {
        { std::lock_guard lock(lane->mutex); }
        lane->given.notify_all();
    }
    { std::lock_guard lock(runsMutex_); }
    runRoom_.notify_all();
    runTaken_.notify_all();
    { std::lock_guard lock(codesMutex_); }
    codesMade_.notify_all();
}

void PdfLanes::PublishCodes(std::unique_ptr<ContentCodes> codes) {
    {
        std::lock_guard lock(codesMutex_);
        if (ownCodes_)
            return;
        ownCodes_ = std::move(codes);
        codes_.store(ownCodes_.get(), std::memory_order_release);
    }
    codesMade_.notify_all();
}

const ContentCodes *PdfLanes::Codes(int page, const std::string &content) {
    const ContentCodes *codes = codes_.load(std::memory_order_acquire);
    if (!codes) {
        if (page == 0)
            PublishCodes(std::make_unique<ContentCodes>(content));
        std::unique_lock lock(codesMutex_);
        codesMade_.wait(lock, [&] {
            return Stopped() || (codes = codes_.load(std::memory_order_acquire)) != nullptr;
        });
    }
    return Stopped() ? nullptr : codes;
}

bool PdfLanes::Take(Lane &lane, PreparedPage &page) {
    std::string error;
    const int at = page.index;
    if (!document_.AddPrepared(lane.content(), page, &error)) {
        Fail(at, error);
        return false;
    }
    return true;
}

bool PdfLanes::Collect(const std::function<void()> &tick) {
    const int count = int(lanes_.size());
    // The buffers of the page written last go back to its lane when the
    // writer next holds that lane's lock (the pages of a run come from one
    // lane), else on their own.
    PreparedPage spent;
    Lane *spentBy = nullptr;
    auto giveBack = [&](Lane &lane) {  // under the lane's lock
        if (spentBy != &lane)
            return;
        if (lane.spare.size() < kSpares)
            lane.spare.push_back(std::move(spent));
        spentBy = nullptr;
    };
    // Until the lane's page is there, it has ended or the lanes are stopped.
    auto waitFor = [&](Lane &lane, std::unique_lock<std::mutex> &lock) {
        if (!lane.ready.empty() || lane.ended || Stopped())
            return;
        lane.writerWaits = true;
        lane.given.wait(lock, [&] { return Stopped() || !lane.ready.empty() || lane.ended; });
        lane.writerWaits = false;
    };
    Lane *lane = nullptr;
    int next = 0;
    for (;; ++next) {
        if (next % snapshot::kLanePages == 0) {
            // A new run: the one before is written, which lets a lane take
            // one more; whoever took this one gives its pages.
            const int run = next / snapshot::kLanePages;
            std::unique_lock lock(runsMutex_);
            runsWritten_ = run;
            if (run > 0)
                runRoom_.notify_one();
            if (int(owners_.size()) <= run && lanesEnded_ < count && !Stopped()) {
                writerWaitsForRun_ = true;
                runTaken_.wait(lock, [&] {
                    return Stopped() || int(owners_.size()) > run || lanesEnded_ == count;
                });
                writerWaitsForRun_ = false;
            }
            if (Stopped())
                return false;
            if (int(owners_.size()) <= run)
                break;  // every lane has ended, none took it
            lane = lanes_[size_t(owners_[size_t(run)])].get();
        }
        if (spentBy && spentBy != lane) {
            std::lock_guard other(spentBy->mutex);
            giveBack(*spentBy);
        }
        std::unique_lock lock(lane->mutex);
        giveBack(*lane);
        waitFor(*lane, lock);
        if (Stopped())
            return false;
        if (lane->ready.empty())
            break;  // the lane ended without it: the report has no more pages
        PreparedPage page = std::move(lane->ready.front());
        lane->ready.pop_front();
        lock.unlock();
        const bool taken = page.index == next && Take(*lane, page);
        if (!taken && page.index != next)
            Fail(page.index, "页面的顺序不对");
        if (!taken)
            return false;
        spent = std::move(page);
        spentBy = lane;
        if (tick)
            tick();
    }
    // No page follows: every lane may now take runs to find that the report
    // has ended, and ends. None may have a page past the last one taken: a
    // lane that gives one now ended early (its generation failed), the
    // document would miss a page, and the others are stopped. A lane found
    // ended gives nothing more, so one look at each in turn will do.
    {
        std::lock_guard lock(runsMutex_);
        window_ = std::numeric_limits<int>::max() / 2;
    }
    runRoom_.notify_all();
    std::vector<std::pair<Lane *, PreparedPage *>> appendices;
    for (const auto &l : lanes_) {
        std::unique_lock lock(l->mutex);
        waitFor(*l, lock);
        if (Stopped())
            return false;
        if (!l->ready.empty()) {
            lock.unlock();
            Stop();
            return false;
        }
        for (PreparedPage &page : l->appendices) {
            if (page.index < next)
                appendices.emplace_back(l.get(), &page);
        }
    }
    // The texts of the end, in page order, as one generation writes them.
    std::sort(appendices.begin(), appendices.end(),
              [](const auto &a, const auto &b) { return a.second->index < b.second->index; });
    for (auto &[l, page] : appendices) {
        if (!Take(*l, *page))
            return false;
    }
    if (tick)
        tick();
    return true;
}

}  // namespace qrp::pack::output
