// The preview on the reference list report (100,000 rows, 2,778 pages), on
// the offscreen platform:
//  - Generate/status:N: building and generating the report, with (1) and
//    without (0) the status window; the status window may cost at most a
//    tenth of the generation.
//  - FirstPage: from the end of generation to page 1 painted in the window
//    (reading the stream, drawing the page, showing the window); goal 0.3 s.
//  - PageChange: another page at 100 % zoom, drawn and painted; goal 30 ms.
//  - WindowMemory: what the window holds beyond the snapshot stream after
//    paging and zooming (counter window_MB); goal 150 MB.
//  - EmbeddedReplacements: 40 embedded previews of the report, each replacing
//    the last in one host widget; growth_MB is the resident growth after the
//    first 5; goal at most 10 MB.
//  - FindOnLastPage: the find bar's search from page 1 for a text only the
//    last page holds (its page footer), every page read from the stream;
//    goal 1 s.
//  - Thumbnail: one page's picture for the thumbnail strip (96 pixels
//    wide), pages far apart; goal 5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/embedded/preview_form_ex.h"
#include "gui/preview/page_find.h"
#include "gui/preview/preview_form.h"
#include "gui/preview/thumbnail_strip.h"
#include "gui/status_window.h"
#include "host/dataset_handle.h"
#include "job/report_job.h"
#include "job/windows.h"
#include "quorreportprint.h"
#include "settings/printer_settings.h"

namespace qrp {
namespace {

const std::string kReference = std::string(QRP_SOURCE_DIR) + "/bench/reference/";

// The windows of the benchmark: the real status window when asked for, and
// a preview that only keeps a copy of the generated stream.
class BenchWindows final : public job::Windows {
  public:
    bool status = false;
    bool keep = false;
    std::vector<uint8_t> stream;

    bool CanOpen() override { return true; }
    std::unique_ptr<job::StatusWindow> OpenStatusWindow() override {
        if (!status)
            return nullptr;
        return std::make_unique<gui::QtStatusWindow>();
    }
    void ShowPreviewWindow(job::TRvReport &job) override {
        if (keep)
            stream = *job.Writer->Stream;
    }
    void RefreshPreview(job::TRvReport &) override {}
    void ShowEmbeddedPreview(job::TRvReport &) override {}
    bool ShowPageSetup(const std::string &, const std::string &, int, int, int,
                       config::TPrintConfig &, std::string &msg, int) override {
        msg.assign(1, '1');  // cancelled
        return false;
    }
};

BenchWindows &Windows() {
    static BenchWindows windows;
    return windows;
}

QrpDataSet *ReferenceRows() {
    static QrpDataSet *rows = [] {
        const std::string csv = "/tmp/qrp-preview-bench-" + std::to_string(getpid()) + ".csv";
        const std::string command = "python3 '" + kReference + "make-data.py' 100000 '" + csv + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        char *msg = nullptr;
        QrpDataSet *data = qrp_dataset_open_csv(csv.c_str(), &msg);
        std::remove(csv.c_str());
        if (!data)
            std::abort();
        return data;
    }();
    return rows;
}

// One preview request of the reference report, through Prepare and Run.
void RunReference(job::TRvReport &job) {
    job.SetTemplateFile(kReference + "blank.rav");
    job.ConfigFile = kReference + "report.xml";
    job.SettingsFile = kReference + "settings.xml";
    job.PrintConfig.OrientOffsetsInFile = true;
    settings::ReadPrinterSettings(job.SettingsFile, job.ConfigFile, job.PrintConfig);
    job.Preview = true;
    job.ShowSetup = false;
    std::string msg;
    if (!job.Prepare(msg))
        std::abort();
    job.SetDataSet(host::FromHandle(ReferenceRows()));
    if (!job.Run(msg))
        std::abort();
}

const std::vector<uint8_t> &ReferenceStream() {
    static const std::vector<uint8_t> stream = [] {
        Windows().keep = true;
        job::TRvReport job;
        RunReference(job);
        Windows().keep = false;
        return std::move(Windows().stream);
    }();
    return stream;
}

void Generate(benchmark::State &state) {
    Windows().status = state.range(0) != 0;
    ReferenceRows();
    for (auto _ : state) {
        job::TRvReport job;
        RunReference(job);
    }
    Windows().status = false;
}
BENCHMARK(Generate)
    ->ArgName("status")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The fixed part of the status window's cost: opening, one text, closing.
void StatusWindowOpenClose(benchmark::State &state) {
    for (auto _ : state) {
        gui::QtStatusWindow status;
        status.SetText("正在生成第 1 页");
    }
}
BENCHMARK(StatusWindowOpenClose)->Unit(benchmark::kMillisecond);

// A preview window showing the reference stream, as the driver fills it.
struct OpenPreview {
    job::TRvReport job;
    gui::TRsPreviewForm form;
    explicit OpenPreview(bool show = true) {
        job.Writer->Stream = std::make_shared<std::vector<uint8_t>>(ReferenceStream());
        Load(show);
    }
    void Load(bool show) {
        form.Core()->SetReport(&job);
        form.Core()->LoadSnapshot();
        if (show) {
            form.setWindowState(Qt::WindowMaximized);
            form.show();
            QApplication::processEvents();
        }
    }
};

void FirstPage(benchmark::State &state) {
    ReferenceStream();
    for (auto _ : state) {
        state.PauseTiming();
        job::TRvReport job;
        job.Writer->Stream = std::make_shared<std::vector<uint8_t>>(ReferenceStream());
        state.ResumeTiming();
        {
            gui::TRsPreviewForm form;
            form.Core()->SetReport(&job);
            form.Core()->LoadSnapshot();
            form.setWindowState(Qt::WindowMaximized);
            form.show();
            form.Core()->ScrollBox1->viewport()->repaint();
            QApplication::processEvents();
            state.PauseTiming();
            state.counters["pages"] = form.Core()->ScrollBox1->PageCount();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(FirstPage)->Unit(benchmark::kMillisecond);

void PageChange(benchmark::State &state) {
    OpenPreview preview;
    gui::PageView &view = *preview.form.Core()->ScrollBox1;
    int page = 1;
    for (auto _ : state) {
        // Pages far apart: none comes from the cache.
        page = (page + 37) % view.PageCount() + 1;
        view.GotoPage(page);
        view.viewport()->repaint();
    }
}
BENCHMARK(PageChange)->Unit(benchmark::kMillisecond);

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

void WindowMemory(benchmark::State &state) {
    ReferenceStream();
    for (auto _ : state) {
        job::TRvReport job;
        job.Writer->Stream = std::make_shared<std::vector<uint8_t>>(ReferenceStream());
        const long before = ResidentKb();
        {
            gui::TRsPreviewForm form;
            form.Core()->SetReport(&job);
            form.Core()->LoadSnapshot();
            form.setWindowState(Qt::WindowMaximized);
            form.show();
            QApplication::processEvents();
            gui::PageView &view = *form.Core()->ScrollBox1;
            for (double zoom : {100.0, 200.0, 50.0}) {
                view.SetZoomFactor(zoom);
                for (int page = 1; page <= view.PageCount(); page += 97) {
                    view.GotoPage(page);
                    view.viewport()->repaint();
                }
            }
            state.counters["window_MB"] = double(ResidentKb() - before) / 1024;
            state.counters["stream_MB"] = double(ReferenceStream().size()) / (1024 * 1024);
        }
    }
}
BENCHMARK(WindowMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void EmbeddedReplacements(benchmark::State &state) {
    ReferenceStream();
    for (auto _ : state) {
        QWidget host;
        host.resize(800, 600);
        host.show();
        job::HostControlRef control;
        control.widget = &host;
        control.width = host.width();
        control.height = host.height();
        long afterFirst = 0;
        for (int i = 0; i < 40; ++i) {
            auto job = std::make_unique<job::TRvReport>();
            job->Writer->Stream = std::make_shared<std::vector<uint8_t>>(ReferenceStream());
            {
                gui::TRsPreviewFormEx form;
                form.SetReport(std::move(job));
                form.LoadSnapshot();
                form.Embed(control);
                form.show();
                QApplication::processEvents();
            }
            QApplication::processEvents();
            if (i == 4)
                afterFirst = ResidentKb();
        }
        state.counters["growth_MB"] = double(ResidentKb() - afterFirst) / 1024;
    }
}
BENCHMARK(EmbeddedReplacements)->Unit(benchmark::kMillisecond)->Iterations(1);

void FindOnLastPage(benchmark::State &state) {
    OpenPreview preview(false);
    const gui::PreviewPages &pages = *preview.form.Core()->ScrollBox1->Pages();
    const int last = pages.PageCount();
    // The footer reads 第N/M页: 第M/ is on the last page alone.
    const QString text = "第" + QString::number(last) + "/";
    for (auto _ : state) {
        gui::PageFinder finder(pages.Reader());
        const std::optional<gui::FoundText> found = finder.Find(text, 1, std::nullopt, false);
        if (!found || found->page != last)
            std::abort();
    }
    state.counters["pages"] = last;
}
BENCHMARK(FindOnLastPage)->Unit(benchmark::kMillisecond);

void Thumbnail(benchmark::State &state) {
    OpenPreview preview(false);
    gui::PreviewPages &pages = *preview.form.Core()->ScrollBox1->Pages();
    int page = 0;
    for (auto _ : state) {
        page = (page + 37) % pages.PageCount();
        QString error;
        if (pages.Thumbnail(page, gui::ThumbnailStrip::kThumbnailWidth, &error).isNull())
            std::abort();
    }
}
BENCHMARK(Thumbnail)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qrp

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qrp::job::InstallWindows(&qrp::Windows());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
