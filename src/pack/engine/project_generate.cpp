// Generation of the selected report into the writer's page snapshot stream,
// into its page sink, or on the lanes of its page lanes.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/diagnostics.h"
#include "base/float_env.h"
#include "pack/engine/errors.h"
#include "pack/engine/generator.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

namespace {

// What one lane of a generation on several threads ended with.
struct LaneResult {
    bool ok = true;
    std::string error;
    int laidOut = 0;  // where a failed lane or pass stopped
    int written = 0;  // pages the lane wrote
    // Anything else that ended the lane, thrown again on the caller's
    // thread as a single generation would have thrown it.
    std::exception_ptr exception;
};

// Runs one generation; exceptions of the engine (a value the report cannot
// show) end it with their message. A bound reached goes on to the caller as
// it is, so that its kind reaches the host.
bool RunGenerator(Generator &generator, const TRaveReport &report, std::string &error) {
    try {
        return generator.Run(report, &error);
    } catch (const EngineError &e) {
        if (e.code() == diag::Code::Limit)
            throw;
        error = e.what();
    }
    return false;
}

}  // namespace

bool TRvProject::Generate(std::string *error) {
    if (!Engine) {
        if (error)
            *error = "报表项目没有指定输出引擎";
        return false;
    }
    return Generate(*Engine, error);
}

bool TRvProject::GenerateOnLanes(TRvNDRWriter &writer, snapshot::PageLanes &lanes,
                                 std::string *error) {
    FontManager &fonts = writer.Fonts ? *writer.Fonts : FontManager::Shared();
    const int count = lanes.LaneCount();
    const int first = std::max(1, writer.FirstPage);
    std::atomic<int> laidOut{0};
    const DateTime now = GenerationTime();
    std::vector<LaneResult> results(static_cast<size_t>(count));
    diag::LogScope::Queue *const log = diag::CurrentLogQueue();
    LaneResult paginated;

    // Lane k starts when the pagination pass has found the start of its
    // first run of pages, so that a short report starts no thread it has
    // no page for. Only the pagination thread starts lanes.
    std::vector<std::thread> threads(static_cast<size_t>(count));
    std::mutex starting;
    int started = 0;
    std::function<void(int)> runLane;
    auto startUpTo = [&](int wanted) {
        std::lock_guard lock(starting);
        for (; started < std::min(wanted, count); ++started)
            threads[size_t(started)] = std::thread([&runLane, lane = started] {
                base::UseLibraryFloatingPoint();
                runLane(lane);
            });
    };
    PageBreaks breaks([&](int page) { startUpTo((page - first) / snapshot::kLanePages + 1); });
    // A few runs a lane ahead: the pass is several times quicker than any lane.
    breaks.KeepAhead(size_t(8 * count));
    runLane = [&](int lane) {
        const diag::ForwardLog forward(log);
        LaneResult &result = results[size_t(lane)];
        try {
            FontManager laneFonts(fonts);
            snapshot::StreamWriter out(laneFonts);
            out.SetTitle(writer.Title);
            out.SetPageSink(&lanes.Sink(lane));
            GenerationLane share;
            share.role = GenerationLane::Role::Pages;
            share.lanes = count;
            share.lane = lane;
            share.breaks = &breaks;
            share.nextRun = [&lanes, lane] { return lanes.NextRun(lane); };
            share.laidOut = &laidOut;
            share.now = now;
            Generator generator(*this, writer, out, laneFonts, std::move(share));
            result.ok = RunGenerator(generator, *selected_, result.error);
            result.laidOut = generator.Pages();
            result.written = out.PageCount();
            // "Report.TotalPages" counts every page laid out, also those
            // outside the range and those of the other lanes.
            out.SetTotalPages(breaks.Total());
            if (result.ok && !breaks.Stopped())
                out.Finish();  // the texts of the end go to the sink
        } catch (...) {
            result.ok = false;
            result.exception = std::current_exception();
        }
        breaks.LaneEnded();
        lanes.LaneEnded(lane);
    };

    // The pagination pass: every page's break, measuring only what decides
    // it, ahead of the lanes that lay the pages out.
    std::thread pagination([&] {
        base::UseLibraryFloatingPoint();
        const diag::ForwardLog forward(log);  // the warnings of missing fields
        int pages = 0;
        try {
            FontManager ownFonts(fonts);
            snapshot::StreamWriter unused(ownFonts);
            GenerationLane pass;
            pass.role = GenerationLane::Role::Breaks;
            pass.breaks = &breaks;
            pass.now = now;
            Generator generator(*this, writer, unused, ownFonts, std::move(pass));
            struct Ending {
                PageBreaks &breaks;
                const Generator &generator;
                int &pages;
                ~Ending() { breaks.End(pages = generator.Pages()); }
            } ending{breaks, generator, pages};
            paginated.ok = RunGenerator(generator, *selected_, paginated.error);
        } catch (...) {
            paginated.ok = false;
            paginated.exception = std::current_exception();
        }
        paginated.laidOut = pages;
        // The lanes not started have no page: the report ended first.
        std::lock_guard lock(starting);
        for (; started < count; ++started)
            lanes.LaneEnded(started);
    });

    // Progress on the caller's thread: the pages before the range as the
    // pass walks them, then the pages the lanes have laid out.
    int reported = 0;
    auto report = [&](int upTo) {
        for (; reported < upTo && writer.StatusLabel; ++reported)
            writer.StatusLabel(snapshot::FormatStatus(writer.StatusFormat, reported + 1));
    };
    const bool collected = lanes.Collect([&] {
        report(std::min(breaks.Walked(), first - 1 + laidOut.load(std::memory_order_acquire)));
    });
    if (!collected)
        breaks.Stop();  // the pages are no longer wanted
    // The pagination thread first: once it has ended no lane starts.
    pagination.join();
    for (std::thread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }

    // The failure the request reports is the one a single generation would
    // have met first.
    const LaneResult *failed = paginated.ok ? nullptr : &paginated;
    for (const LaneResult &r : results) {
        if (!r.ok && (!failed || r.laidOut < failed->laidOut))
            failed = &r;
    }
    if (failed) {
        if (failed->exception)
            std::rethrow_exception(failed->exception);
        if (error)
            *error = failed->error;
        return false;
    }
    if (!collected) {
        if (error)
            *error = "无法输出生成的页面";
        return false;
    }
    report(paginated.laidOut);
    writer.pageCount_ = 0;
    for (const LaneResult &r : results)
        writer.pageCount_ += r.written;
    return true;
}

bool TRvProject::Generate(TRvNDRWriter &writer, std::string *error) {
    if (!selected_) {
        if (error)
            *error = "没有选择要生成的报表";
        return false;
    }
    if (!writer.PageSink && writer.PageLanes && writer.PageLanes->LaneCount() > 1)
        return GenerateOnLanes(writer, *writer.PageLanes, error);
    snapshot::PageSink *sink = writer.PageSink;
    if (!sink && writer.PageLanes)
        sink = &writer.PageLanes->Sink(0);
    // Scale, copies and orientation beyond the page shape are the outputs'
    // business: the stream keeps the report as designed.
    // Fonts of this thread over the shared ones: their caches take no lock
    // for every text.
    FontManager fonts(writer.Fonts ? *writer.Fonts : FontManager::Shared());
    snapshot::StreamWriter out(fonts);
    out.SetTitle(writer.Title);
    out.SetStatusFormat(writer.StatusFormat);
    out.SetPageSink(sink);
    Generator generator(*this, writer, out, fonts);
    struct EndLane {
        snapshot::PageLanes *lanes;
        ~EndLane() {
            if (lanes)
                lanes->LaneEnded(0);
        }
    } endLane{writer.PageSink ? nullptr : writer.PageLanes};
    std::string problem;
    if (!RunGenerator(generator, *selected_, problem)) {
        if (error)
            *error = problem;
        return false;
    }
    writer.pageCount_ = out.PageCount();
    // "Report.TotalPages" counts every page laid out, also those outside the
    // page range that were not written.
    out.SetTotalPages(generator.Pages());
    std::vector<uint8_t> bytes = out.Finish();
    if (sink) {
        // The sink has had every page; it says itself why it failed.
        if (!out.SinkOk() && error)
            *error = "无法输出生成的页面";
        return out.SinkOk();
    }
    if (!writer.Stream)
        writer.Stream = std::make_shared<std::vector<uint8_t>>();
    *writer.Stream = std::move(bytes);
    if (writer.StreamMode == smFile && !writer.FileName.empty()) {
        std::string reason;
        if (!base::WriteFileAtomically(
                writer.FileName,
                std::string_view(reinterpret_cast<const char *>(writer.Stream->data()),
                                 writer.Stream->size()),
                reason)) {
            if (error)
                *error = "无法写入报表快照文件：" + reason;
            return false;
        }
    }
    return true;
}

}  // namespace qrp::pack
