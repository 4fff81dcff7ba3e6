/*
 * Edits the shared PrinterDevice directly instead of a copy. Picking a printer selects it on the
 * device at once, and ShowPrinter then refills the paper and source lists from it. OK writes the
 * paper, source and orientation into the device mode, while rejecting restores the state saved
 * when the dialog was built. The combo boxes hold names only; the code of each entry sits at the
 * same index in a vector beside it, so box and vector must change together.
 */
#include "gui/setup/printer_chooser.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "device/printer_device.h"
#include "gui/slot_guard.h"

namespace qrp::gui::setup {

namespace {

using device::PrinterDevice;

QString Q(const std::string &text) {
    return QString::fromStdString(text);
}

// Hands the widget back with its own type, so a control can be created, placed and stored in one
// expression. A null name leaves the object unnamed, as done for the labels and group boxes that
// are not kept.
template <typename W>
W *Place(W *widget, const char *name, int x, int y, int width, int height) {
    if (name)
        widget->setObjectName(name);
    widget->setGeometry(x, y, width, height);
    return widget;
}

// Selects the entry whose code is wanted (the first entry when none is).
void SelectCode(QComboBox &box, const std::vector<int> &codes, int wanted) {
    // Sets the fallback first: entry 0, or -1 for an empty box. The loop does not stop at a match,
    // so with codes 1, 9, 9 and 9 wanted, index 2 ends up selected.
    box.setCurrentIndex(box.count() > 0 ? 0 : -1);
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == wanted)
            box.setCurrentIndex(static_cast<int>(i));
}

}  // namespace

// The widgets belong to their Qt parents and go with the dialog; only the vectors and the saved
// state are this struct's own.
struct TRsPrinterChooser::Controls {
    QComboBox *cmb_printers = nullptr;
    QLabel *lbl_Where = nullptr;
    QComboBox *cmb_papers = nullptr;
    QComboBox *cmb_bins = nullptr;
    QRadioButton *rb_portrait = nullptr;
    QRadioButton *rb_landscape = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    // Entry i is the code of item i in cmb_papers; accept relies on this to turn the selected
    // index into a paper code.
    std::vector<int> paper_codes;
    std::vector<int> source_codes;
    // What reject gives back to the device, including the printer selected at the start.
    PrinterDevice::State opened_with;
};

TRsPrinterChooser::TRsPrinterChooser(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Controls>()) {
    setObjectName("RsPrinterChooser");
    setWindowTitle(QStringLiteral("打印机设置"));
    setFixedSize(380, 252);
    setModal(true);
    Controls &c = *ui_;
    PrinterDevice &device = PrinterDevice::Instance();
    // Has to come before ShowPrinter and the first printer change, or Cancel would restore a state
    // the dialog had already touched.
    c.opened_with = device.SaveState();

    auto *printer = Place(new QGroupBox(QStringLiteral(" 打印机 "), this), nullptr, 8, 6, 364, 76);
    Place(new QLabel(QStringLiteral("名称："), printer), nullptr, 12, 24, 40, 16);
    c.cmb_printers = Place(new QComboBox(printer), "cmb_printers", 56, 21, 294, 22);
    c.lbl_Where = Place(new QLabel(printer), "lbl_Where", 56, 50, 294, 16);
    for (const std::string &name : device.Printers())
        c.cmb_printers->addItem(Q(name));
    c.cmb_printers->setCurrentIndex(device.PrinterIndex());

    auto *paper = Place(new QGroupBox(QStringLiteral(" 纸张 "), this), nullptr, 8, 88, 236, 120);
    Place(new QLabel(QStringLiteral("大小："), paper), nullptr, 12, 20, 60, 16);
    c.cmb_papers = Place(new QComboBox(paper), "cmb_papers", 12, 37, 212, 22);
    Place(new QLabel(QStringLiteral("来源："), paper), nullptr, 12, 64, 60, 16);
    c.cmb_bins = Place(new QComboBox(paper), "cmb_bins", 12, 81, 212, 22);

    auto *orientation =
        Place(new QGroupBox(QStringLiteral(" 方向 "), this), nullptr, 252, 88, 120, 120);
    c.rb_portrait = Place(new QRadioButton(QStringLiteral("纵向(&O)"), orientation), "rb_portrait",
                          14, 30, 96, 18);
    c.rb_landscape = Place(new QRadioButton(QStringLiteral("横向(&A)"), orientation),
                           "rb_landscape", 14, 60, 96, 18);
    // Without a device mode the dialog starts on portrait. The orientation is read from the device
    // here only: ShowPrinter leaves the radio buttons alone, so the user's choice outlasts a
    // change of printer and accept writes it to the new one.
    const device::DeviceMode *mode = device.Mode();
    (mode && mode->orientation == device::kLandscape ? c.rb_landscape : c.rb_portrait)
        ->setChecked(true);

    c.Btn_OK = Place(new QPushButton(QStringLiteral("确定"), this), "Btn_OK", 216, 218, 75, 25);
    c.Btn_Cancel =
        Place(new QPushButton(QStringLiteral("取消"), this), "Btn_Cancel", 297, 218, 75, 25);
    // Keeps Enter from pressing whichever of the two buttons has the focus by way of auto-default.
    for (QPushButton *b : {c.Btn_OK, c.Btn_Cancel})
        b->setAutoDefault(false);
    // accept and reject are virtual, so these connections reach the overrides below although they
    // name QDialog.
    connect(c.Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(c.Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // activated comes only from the user's choice, not from setCurrentIndex, so filling and
    // presetting the box does not select a printer again.
    connect(c.cmb_printers, &QComboBox::activated, this,
            [this](int index) { cmb_printersSelect(index); });
    // Comes last because it fills the port label and both lists, which have to exist by then.
    ShowPrinter();
}

TRsPrinterChooser::~TRsPrinterChooser() = default;

// The papers and sources of the device's printer, its device mode's choice
// selected.
void TRsPrinterChooser::ShowPrinter() {
    Controls &c = *ui_;
    PrinterDevice &device = PrinterDevice::Instance();
    device.PrepareForQueries();
    c.lbl_Where->setText(Q(device.Port()));
    const device::DeviceMode *mode = device.Mode();

    c.cmb_papers->clear();
    c.paper_codes.clear();
    for (const device::Paper &paper : device.Papers()) {
        // Left out of the box and the codes alike, which keeps their indexes in step. A mode that
        // is set to this paper therefore matches no entry, and the first paper is shown.
        if (paper.code == device::kUserPaper)
            continue;
        c.cmb_papers->addItem(Q(paper.name));
        c.paper_codes.push_back(paper.code);
    }
    SelectCode(*c.cmb_papers, c.paper_codes, mode ? mode->paper_size : 0);

    c.cmb_bins->clear();
    c.source_codes.clear();
    for (const device::PaperSource &source : device.Sources()) {
        c.cmb_bins->addItem(Q(source.name));
        c.source_codes.push_back(source.code);
    }
    SelectCode(*c.cmb_bins, c.source_codes, mode ? mode->default_source : 0);
}

// The device selects the printer now, so its papers and sources can be
// listed; Cancel selects the old one again.
void TRsPrinterChooser::cmb_printersSelect(int index) {
    Guarded([&] {
        PrinterDevice &device = PrinterDevice::Instance();
        const std::vector<std::string> &names = device.Printers();
        // An index outside the current printer list is ignored, leaving the device and the lists
        // as they are.
        if (index < 0 || index >= static_cast<int>(names.size()))
            return;
        device.SelectPrinterAt(index);
        ShowPrinter();
    });
}

void TRsPrinterChooser::accept() {
    Guarded([&] {
        Controls &c = *ui_;
        PrinterDevice &device = PrinterDevice::Instance();
        // With no device mode there is nowhere to put the choices, so the dialog closes without
        // recording them.
        if (device::DeviceMode *mode = device.Mode()) {
            const int paper = c.cmb_papers->currentIndex();
            // An empty list has index -1; the mode then keeps its paper and its flag is not
            // touched. The source below follows the same rule.
            if (paper >= 0 && paper < static_cast<int>(c.paper_codes.size())) {
                mode->paper_size = c.paper_codes[static_cast<size_t>(paper)];
                // Each value is written together with its bit in fields, which marks that member
                // of the mode as set. The other bits stay as they were.
                mode->fields |= device::field::kPaperSize;
            }
            const int source = c.cmb_bins->currentIndex();
            if (source >= 0 && source < static_cast<int>(c.source_codes.size())) {
                mode->default_source = c.source_codes[static_cast<size_t>(source)];
                mode->fields |= device::field::kDefaultSource;
            }
            mode->orientation =
                c.rb_landscape->isChecked() ? device::kLandscape : device::kPortrait;
            mode->fields |= device::field::kOrientation;
            // Reported once, after the values are in place, so the device is not told of a
            // half-edited mode.
            device.SetModeChanged();
        }
    });
    QDialog::accept();
}

// Escape and the title bar's close button also end up here, so each way out but OK puts the old
// printer and mode back.
void TRsPrinterChooser::reject() {
    Guarded([&] { PrinterDevice::Instance().RestoreState(ui_->opened_with); });
    QDialog::reject();
}

}  // namespace qrp::gui::setup
