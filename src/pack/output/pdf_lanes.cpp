#include "pack/output/pdf_lanes.h"

#include <algorithm>
#include <limits>

namespace qrp::pack::output {

namespace {

// Pages a lane may have ready before the writer takes them: enough to keep
// it busy while the writer is at the other lanes' runs, little memory. A
// lane that has them all waits until the writer has taken a whole run, so
// that it is woken once a run rather than once a page.
constexpr size_t kReadyPages = 4 * snapshot::kLanePages;
constexpr size_t kResumeAt = kReadyPages - snapshot::kLanePages;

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
        const int at = snapshot::LanePage(local, index_, count_);
        PreparedPage prepared = std::move(next_);
        std::string error;
        if (!content_.Prepare(at, page, resources, deferred, prepared, &error)) {
            owner_.Fail(at, error);
            return false;
        }
        return Compress(at, prepared) && Hand(std::move(prepared), false);
    }

    bool TakeAppendix(int local, const std::vector<snapshot::Op> &ops,
                      const snapshot::ResourceTable &resources) override {
        const int at = snapshot::LanePage(local, index_, count_);
        PreparedPage prepared = std::move(next_);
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

    // Between this lane's thread and the writer, under `mutex` (one a lane:
    // the lanes never wait for each other's hand-over).
    std::mutex mutex;
    std::deque<PreparedPage> ready, appendices;
    std::vector<PreparedPage> spare;
    bool ended = false;
    bool writerWaits = false;  // for a page of this lane
    // The lane waits on `room` for the writer to take its pages, the
    // writer on `given` for the lane's next page.
    std::condition_variable room, given;

  private:
    // With the document's codes; false once the lanes are stopped.
    bool Compress(int at, PreparedPage &page) {
        const ContentCodes *codes = owner_.Codes(at, page.content);
        if (codes)
            content_.Compress(page, *codes);
        return codes != nullptr;
    }

    // The buffers of a page the writer is done with, for the next page;
    // under the lock.
    void TakeSpare() {
        if (!spare.empty()) {
            next_ = std::move(spare.back());
            spare.pop_back();
        }
    }

    // One lane: straight into the document. Several: to the writer, waiting
    // while this lane is far enough ahead of it.
    bool Hand(PreparedPage page, bool appendix) {
        if (count_ == 1) {
            // All on one thread: the document's spent buffers serve the next page.
            const bool taken = owner_.Take(*this, page);
            next_ = std::move(page);
            return taken;
        }
        std::unique_lock lock(mutex);
        if (owner_.Stopped())
            return false;
        TakeSpare();
        if (appendix) {
            appendices.push_back(std::move(page));
            return true;
        }
        ready.push_back(std::move(page));
        const bool wake = writerWaits;
        const bool full = ready.size() >= kReadyPages;
        lock.unlock();
        if (wake)
            given.notify_one();
        if (!full)
            return true;
        lock.lock();
        room.wait(lock, [this] { return owner_.Stopped() || ready.size() <= kResumeAt; });
        return !owner_.Stopped();
    }

    PdfLanes &owner_;
    ContentLane content_;
    int index_, count_;
    PreparedPage next_;  // the buffers the next page is made in
};

PdfLanes::PdfLanes(PdfDocument &document, const PdfOptions &options, int lanes)
    : document_(document) {
    const int count = std::max(1, lanes);
    for (int i = 0; i < count; ++i)
        lanes_.push_back(std::make_unique<Lane>(*this, options, i, count));
}

PdfLanes::~PdfLanes() = default;

int PdfLanes::LaneCount() const {
    return int(lanes_.size());
}

snapshot::PageSink &PdfLanes::Sink(int lane) {
    return *lanes_.at(size_t(lane));
}

void PdfLanes::LaneEnded(int lane) {
    Lane &l = *lanes_.at(size_t(lane));
    {
        std::lock_guard lock(l.mutex);
        l.ended = true;
    }
    if (lane == 0 && !codes_.load(std::memory_order_acquire)) {
        // No page 0 (no page at all, or lane 0 failed first): the other
        // lanes must not wait for its codes. Their pages, if any, are never
        // written, as the document would miss page 0.
        PublishCodes(std::make_unique<ContentCodes>(std::string_view()));
    }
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
        lane->room.notify_all();
        lane->given.notify_all();
    }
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
        if (spentBy == &lane && lane.spare.size() < kReadyPages)
            lane.spare.push_back(std::move(spent));
        if (spentBy == &lane)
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
    int next = 0;
    for (;; ++next) {
        Lane &lane = *lanes_[size_t(snapshot::LaneOfPage(next, count))];
        if (spentBy && spentBy != &lane) {
            std::lock_guard other(spentBy->mutex);
            giveBack(*spentBy);
        }
        std::unique_lock lock(lane.mutex);
        giveBack(lane);
        waitFor(lane, lock);
        if (Stopped())
            return false;
        if (lane.ready.empty())
            break;  // the lane has given all its pages
        PreparedPage page = std::move(lane.ready.front());
        lane.ready.pop_front();
        const bool room = lane.ready.size() <= kResumeAt;
        lock.unlock();
        if (room)
            lane.room.notify_one();
        const bool taken = page.index == next && Take(lane, page);
        if (!taken && page.index != next)
            Fail(page.index, "页面的顺序不对");
        if (!taken)
            return false;
        spent = std::move(page);
        spentBy = &lane;
        if (tick)
            tick();
    }
    // Every lane ends once it has laid the report out to its end, and none
    // has a page past the last one taken. A lane that gives one now ended
    // early (its generation failed): the document would miss a page, and
    // the others are stopped rather than left waiting for room. A lane
    // found ended gives nothing more, so one look at each in turn will do.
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
