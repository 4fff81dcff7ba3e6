// A Qt Widgets host of the embedded preview: a list of reports on the left,
// the preview of the chosen one on the right, inside the host's own widget,
// and a print button that calls the print event the library handed back.
//
//   samples/hosts/run-qt-host.sh                 build and run
//   qrp_qt_host [--samples DIR] [--report N] [--screenshot FILE]
//
// --screenshot grabs the window once the preview is shown and quits.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "quorreportprint.h"

namespace {

struct SampleReport {
    const char *title;
    const char *templ;  // below the samples folder
    const char *config;
    const char *settings;
    const char *data;       // CSV, or nullptr
    const char *params[3];  // "NAME=value" lines
    const char *picture;    // "Name=file" below the samples folder, or nullptr
};

const SampleReport kReports[] = {
    {"列表报表 (list)",
     "blank.rav",
     "list/report.xml",
     "list/settings.xml",
     "list/data.csv",
     {},
     nullptr},
    {"账页报表 (account)",
     "blank.rav",
     "account/report.xml",
     "account/settings.xml",
     "account/data.csv",
     {},
     nullptr},
    {"位置报表 (position)",
     "blank.rav",
     "position/report.xml",
     "position/settings.xml",
     nullptr,
     {"NO=SH-20240301-007", "CUSTOMER=华东贸易有限公司", "ADDRESS=上海市浦东新区世纪大道100号"},
     "Logo=position/logo.png"},
    {"模板报表 (model)",
     "model/orders.rav",
     "model/orders.xml",
     "model/printers.xml",
     "model/orders.csv",
     {},
     nullptr},
};

// What one request hands the library. The job of the shown preview reads
// these again when the user changes the page setup, so they live until the
// next request has replaced the preview.
struct RequestInputs {
    QrpDataSet *data = nullptr;
    QrpStrings *params = nullptr;
    QrpStrings *pictures = nullptr;
    ~RequestInputs() {
        qrp_dataset_free(data);
        qrp_strings_free(params);
        qrp_strings_free(pictures);
    }
};

class HostWindow : public QWidget {
  public:
    explicit HostWindow(std::string samples) : samples_(std::move(samples)) {
        setWindowTitle("QuorReportPrint — Qt 宿主示例");
        auto *list = new QListWidget;
        for (const SampleReport &r : kReports)
            list->addItem(QString::fromUtf8(r.title));
        print_ = new QPushButton("打印...");
        print_->setEnabled(false);
        status_ = new QLabel("选择一个报表");
        preview_ = new QWidget;  // the control the preview goes into
        preview_->setMinimumSize(320, 240);

        auto *bar = new QHBoxLayout;
        bar->addWidget(print_);
        bar->addWidget(status_, 1);
        auto *right = new QVBoxLayout;
        right->addLayout(bar);
        right->addWidget(preview_, 1);
        auto *rightPane = new QWidget;
        rightPane->setLayout(right);
        auto *split = new QSplitter;
        split->addWidget(list);
        split->addWidget(rightPane);
        split->setStretchFactor(1, 1);
        split->setSizes({200, 800});
        auto *top = new QVBoxLayout(this);
        top->addWidget(split);

        connect(list, &QListWidget::currentRowChanged, this, [this](int row) { ShowReport(row); });
        connect(print_, &QPushButton::clicked, this, [this] { Print(); });
        list_ = list;
    }

    void Select(int row) { list_->setCurrentRow(row); }

  private:
    std::string Sample(const char *name) const { return samples_ + "/" + name; }

    void ShowReport(int row) {
        if (row < 0 || row >= int(std::size(kReports)))
            return;
        const SampleReport &r = kReports[row];
        auto inputs = std::make_unique<RequestInputs>();
        char *msg = nullptr;
        if (r.data && !(inputs->data = qrp_dataset_open_csv(Sample(r.data).c_str(), &msg))) {
            status_->setText(QString::fromUtf8(msg ? msg : ""));
            std::free(msg);
            return;
        }
        inputs->params = qrp_strings_new();
        for (const char *line : r.params)
            if (line)
                qrp_strings_add(inputs->params, line);
        inputs->pictures = qrp_strings_new();
        if (r.picture) {
            const std::string line = r.picture;
            const size_t eq = line.find('=');
            qrp_strings_add(inputs->pictures,
                            (line.substr(0, eq + 1) + Sample(line.substr(eq + 1).c_str())).c_str());
        }

        QrpControl control{preview_, 0, preview_->width(), preview_->height()};
        QrpEvent event{nullptr, nullptr};
        const bool shown =
            ShowNoFormReport(&control, Sample(r.templ).c_str(), Sample(r.config).c_str(),
                             Sample(r.settings).c_str(), inputs->data, inputs->params, &event, &msg,
                             inputs->pictures, nullptr, 0, 0, -1, /*ShowSetup=*/true, 0);
        // The previous preview is gone now: its inputs may go too.
        inputs_ = std::move(inputs);
        event_ = event;
        print_->setEnabled(shown && event_.code);
        status_->setText(shown ? QString::fromUtf8(r.title) : QString::fromUtf8(msg ? msg : ""));
        std::printf("shown %d %s\n", shown, shown ? "" : (msg ? msg : ""));
        std::fflush(stdout);
        std::free(msg);
    }

    void Print() {
        // The event does nothing once the preview is gone (closed with
        // Escape): no need to track it.
        if (event_.code)
            event_.code(event_.object, this);
    }

    std::string samples_;
    QListWidget *list_ = nullptr;
    QPushButton *print_ = nullptr;
    QLabel *status_ = nullptr;
    QWidget *preview_ = nullptr;
    std::unique_ptr<RequestInputs> inputs_;
    QrpEvent event_{nullptr, nullptr};
};

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    std::string samples = QRP_SAMPLES_DIR;
    int report = 0;
    QString screenshot;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--samples")
            samples = argv[i + 1];
        else if (arg == "--report")
            report = std::atoi(argv[i + 1]);
        else if (arg == "--screenshot")
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
    }
    HostWindow window(samples);
    window.resize(1000, 640);
    window.show();
    QTimer::singleShot(0, &window, [&] { window.Select(report); });
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(300, &window, [&] {
            const bool saved = window.grab().save(screenshot);
            std::printf("screenshot %s\n", saved ? "saved" : "failed");
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
