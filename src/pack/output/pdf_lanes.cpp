#include "pack/output/pdf_lanes.h"

#include <algorithm>
#include <limits>

namespace qrp::pack::output {

namespace {

// Pages a lane may have ready before the writer takes them: enough to keep
// it busy while the writer is at another lane's run, little memory.
constexpr size_t kReadyPages = 2 * snapshot::kLanePages;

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
        PreparedPage prepared = Spare();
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
        PreparedPage prepared = Spare();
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

    // Under the owner's lock.
    std::deque<PreparedPage> ready, appendices;
    std::vector<PreparedPage> spare;
    bool ended = false;
    // Woken when the writer has taken one of this lane's pages: one
    // condition a lane, so that a page taken wakes only the lane that
    // may now go on (with one for all, every page woke every lane).
    std::condition_variable room;

  private:
    // With the document's codes; false once the lanes are stopped.
    bool Compress(int at, PreparedPage &page) {
        const ContentCodes *codes = owner_.Codes(at, page.content);
        if (codes)
            content_.Compress(page, *codes);
        return codes != nullptr;
    }

    PreparedPage Spare() {
        std::lock_guard lock(owner_.mutex_);
        if (spare.empty())
            return {};
        PreparedPage page = std::move(spare.back());
        spare.pop_back();
        return page;
    }

    // One lane: straight into the document. Several: to the writer, waiting
    // while this lane is far enough ahead of it.
    bool Hand(PreparedPage page, bool appendix) {
        if (count_ == 1) {
            const bool taken = owner_.Take(*this, page);
            std::lock_guard lock(owner_.mutex_);
            if (spare.size() < kReadyPages)
                spare.push_back(std::move(page));  // holds the document's spent buffers now
            return taken;
        }
        std::unique_lock lock(owner_.mutex_);
        if (owner_.stopped_)
            return false;
        if (appendix) {
            appendices.push_back(std::move(page));
            return true;
        }
        ready.push_back(std::move(page));
        // The writer waits for one lane's page at a time: only that lane wakes it.
        if (owner_.collecting_ == index_ || owner_.collecting_ == kAnyLane)
            owner_.collector_.notify_one();
        room.wait(lock, [this] { return owner_.stopped_ || ready.size() < kReadyPages; });
        return !owner_.stopped_;
    }

    PdfLanes &owner_;
    ContentLane content_;
    int index_, count_;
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
    std::lock_guard lock(mutex_);
    lanes_.at(size_t(lane))->ended = true;
    if (lane == 0 && !codes_) {
        // No page 0 (no page at all, or lane 0 failed first): the other
        // lanes must not wait for its codes. Their pages, if any, are never
        // written, as the document would miss page 0.
        codes_ = std::make_unique<ContentCodes>(std::string_view());
        codesMade_.notify_all();
    }
    collector_.notify_one();
}

std::string PdfLanes::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PdfLanes::Fail(int page, const std::string &message) {
    std::lock_guard lock(mutex_);
    if (error_.empty() || page < failedPage_) {
        error_ = message.empty() ? "无法输出生成的页面" : message;
        failedPage_ = page;
    }
    stopped_ = true;
    WakeLanes();
    codesMade_.notify_all();
    collector_.notify_one();
}

void PdfLanes::WakeLanes() {
    for (const auto &lane : lanes_)
        lane->room.notify_all();
}

const ContentCodes *PdfLanes::Codes(int page, const std::string &content) {
    std::unique_lock lock(mutex_);
    if (page == 0 && !codes_) {
        lock.unlock();
        auto codes = std::make_unique<ContentCodes>(content);
        lock.lock();
        codes_ = std::move(codes);
        codesMade_.notify_all();
    }
    codesMade_.wait(lock, [this] { return stopped_ || codes_; });
    return stopped_ ? nullptr : codes_.get();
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
    int next = 0;
    std::unique_lock lock(mutex_);
    for (;; ++next) {
        const int at = snapshot::LaneOfPage(next, count);
        Lane &lane = *lanes_[size_t(at)];
        collecting_ = at;
        collector_.wait(lock, [&] { return stopped_ || !lane.ready.empty() || lane.ended; });
        collecting_ = kNoLane;
        if (stopped_)
            return false;
        if (lane.ready.empty())
            break;  // the lane has given all its pages
        PreparedPage page = std::move(lane.ready.front());
        lane.ready.pop_front();
        lane.room.notify_one();
        lock.unlock();
        const bool taken = page.index == next && Take(lane, page);
        if (!taken && page.index != next)
            Fail(page.index, "页面的顺序不对");
        lock.lock();
        if (!taken)
            return false;
        if (lane.spare.size() < kReadyPages)
            lane.spare.push_back(std::move(page));
        if (tick) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    // Every lane ends once it has laid the report out to its end, and none
    // has a page past the last one taken. A lane that gives one now ended
    // early (its generation failed): the document would miss a page, and
    // the others are stopped rather than left waiting for room.
    auto anyReady = [&] {
        return std::any_of(lanes_.begin(), lanes_.end(),
                           [](const auto &l) { return !l->ready.empty(); });
    };
    collecting_ = kAnyLane;
    collector_.wait(lock, [&] {
        return stopped_ || anyReady() ||
               std::all_of(lanes_.begin(), lanes_.end(), [](const auto &l) { return l->ended; });
    });
    if (stopped_)
        return false;
    collecting_ = kNoLane;
    if (anyReady()) {
        stopped_ = true;
        WakeLanes();
        codesMade_.notify_all();
        return false;
    }
    // The texts of the end, in page order, as one generation writes them.
    std::vector<std::pair<Lane *, PreparedPage *>> appendices;
    for (const auto &l : lanes_) {
        for (PreparedPage &page : l->appendices) {
            if (page.index < next)
                appendices.emplace_back(l.get(), &page);
        }
    }
    std::sort(appendices.begin(), appendices.end(),
              [](const auto &a, const auto &b) { return a.second->index < b.second->index; });
    lock.unlock();
    for (auto &[l, page] : appendices) {
        if (!Take(*l, *page))
            return false;
    }
    if (tick)
        tick();
    return true;
}

}  // namespace qrp::pack::output
