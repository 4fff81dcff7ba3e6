/*
 * Runs the page setup dialog over two stores: the working copy record_ and the process-wide
 * printer device. Paper, source and orientation choices go to both at once, while scale, range,
 * copies and offsets stay in their boxes until CopyControlsToRecord reads them. Leaving a box
 * corrects its text, with record_ supplying the value to fall back on. LoadSettings comes first
 * because it resets the controls and passes on the sort choice; the locks and LoadColumns follow,
 * and OpenOnTab comes last because it asks whether there are columns.
 */
#include "gui/setup/setup_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>

#include "base/convert.h"
#include "config/column_edits.h"
#include "device/printer_device.h"
#include "gui/project_fonts.h"
#include "gui/setup/box_rules.h"
#include "gui/setup/columns_tab.h"
#include "gui/setup/orientation_pictures.h"
#include "gui/setup/printer_chooser.h"
#include "gui/setup/setup_edits.h"
#include "gui/slot_guard.h"

namespace qrp::gui::setup {

namespace {

using device::PrinterDevice;

QString Q(const std::string &text) {
    return QString::fromStdString(text);
}

// The colour of a box that cannot be typed into (the button face), or white.
void SetBoxColour(QWidget *box, bool face) {
    QPalette palette = box->palette();
    // The button colour is taken from the active group and written to all three groups, so a box
    // looks the same whether its window is active or not and whether it is enabled or not.
    const QColor colour = face ? palette.color(QPalette::Active, QPalette::Button) : Qt::white;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    box->setPalette(palette);
}

// Returns the widget with its own type, so that creating, naming and placing it fit in one
// assignment. A null name leaves the object name unset, as for the plain labels.
template <typename W>
W *Place(W *widget, const char *name, int x, int y, int width, int height) {
    if (name)
        widget->setObjectName(name);
    widget->setGeometry(x, y, width, height);
    return widget;
}

QLabel *Label(const char *text, QWidget *parent, int x, int y, int width, int height) {
    return Place(new QLabel(QString::fromUtf8(text), parent), nullptr, x, y, width, height);
}

// The number a page box holds, or fallback.
int PageBoxValue(const QLineEdit *box, int fallback) {
    // The result of NearestInteger is not looked at: the fallback stands as long as the call
    // leaves value alone for text it refuses.
    int value = fallback;
    NearestInteger(box->text().toStdString(), value);
    return value;
}

}  // namespace

// The widgets belong to their Qt parents; this struct only points at them.
struct TRsSetupForm::Controls {
    QTabWidget *pgMain = nullptr;
    QWidget *pgGeneral = nullptr;
    TRsColumnsTab *pgCustom = nullptr;

    QGroupBox *GroupBox1 = nullptr;
    QLabel *lbl_DriverName = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QComboBox *cmb_papers = nullptr;
    QComboBox *cmb_bins = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QRadioButton *rb_AutoScale = nullptr;
    QRadioButton *rb_customscale = nullptr;
    TRsSpinEdit *edt_scale = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QRadioButton *rb_portrait = nullptr;
    QRadioButton *rb_landscape = nullptr;
    QLabel *img_portrait = nullptr;
    QLabel *img_landscape = nullptr;
    QGroupBox *GroupBox5 = nullptr;
    QRadioButton *rb_RangeAll = nullptr;
    QRadioButton *rb_Range = nullptr;
    TRsExitEdit *edt_PageFrom = nullptr;
    TRsExitEdit *edt_PageTo = nullptr;
    QGroupBox *GroupBox6 = nullptr;
    TRsSpinEdit *edt_copies = nullptr;
    QGroupBox *GroupBox7 = nullptr;
    TRsExitEdit *edt_OffsetY = nullptr;
    TRsExitEdit *edt_OffsetX = nullptr;

    QPushButton *Btn_PrintSetup = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    // Paper and source codes of the list entries, in list order.
    std::vector<int> paper_codes;
    std::vector<int> source_codes;
};

// The customize hint switches off the default window decoration, so only the title, system menu
// and close button named here are asked for.
TRsSetupForm::TRsSetupForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Controls>()) {
    setObjectName("RsSetupForm");
    setWindowTitle(QStringLiteral("页面设置"));
    setFont(ProjectFont("宋体", 12));
    // The controls sit at fixed coordinates, so a resizable window would only gain empty space or
    // cut them off.
    setFixedSize(442, 433);
    setModal(true);

    Controls &c = *ui_;
    c.pgMain = Place(new QTabWidget(this), "pgMain", 6, 7, 428, 387);
    c.pgGeneral = new QWidget;
    c.pgGeneral->setObjectName("pgGeneral");
    // The order of the two addTab calls fixes the indices: 0 for the general tab, 1 for the
    // columns. LoadColumns, OpenOnTab and pgMainChanging rely on these numbers.
    c.pgMain->addTab(c.pgGeneral, QStringLiteral("一般设置"));
    c.pgCustom = new TRsColumnsTab;
    c.pgCustom->setObjectName("pgCustom");
    c.pgMain->addTab(c.pgCustom, QStringLiteral("用户列设置"));
    BuildGeneralTab(c.pgGeneral);
    BuildButtons();
    // Connected last because adding the first tab already emits currentChanged, and pgMainChanging
    // should not run while the dialog is being built.
    connect(c.pgMain, &QTabWidget::currentChanged, this,
            [this](int index) { pgMainChanging(index); });
}

TRsSetupForm::~TRsSetupForm() = default;

void TRsSetupForm::BuildGeneralTab(QWidget *page) {
    Controls &c = *ui_;

    c.GroupBox1 =
        Place(new QGroupBox(QStringLiteral(" 当前打印机 "), page), "GroupBox1", 3, 3, 412, 46);
    c.lbl_DriverName =
        Place(new QLabel(QStringLiteral("(无)"), c.GroupBox1), "lbl_DriverName", 16, 21, 384, 16);

    c.GroupBox2 =
        Place(new QGroupBox(QStringLiteral(" 纸张 "), page), "GroupBox2", 3, 51, 267, 116);
    Label("大小：", c.GroupBox2, 16, 20, 60, 16);
    c.cmb_papers = Place(new QComboBox(c.GroupBox2), "cmb_papers", 16, 37, 235, 22);
    Label("来源：", c.GroupBox2, 16, 64, 60, 16);
    c.cmb_bins = Place(new QComboBox(c.GroupBox2), "cmb_bins", 16, 81, 235, 22);
    // activated is sent for the user's choice only, so filling the lists or setting their index in
    // ShowDeviceSettings does not write back to the device.
    connect(c.cmb_papers, &QComboBox::activated, this, [this](int i) { cmb_papersSelect(i); });
    connect(c.cmb_bins, &QComboBox::activated, this, [this](int i) { cmb_binsSelect(i); });

    c.GroupBox4 =
        Place(new QGroupBox(QStringLiteral(" 缩放 "), page), "GroupBox4", 3, 170, 268, 67);
    c.rb_AutoScale = Place(new QRadioButton(QStringLiteral("自动调节比例(&C)"), c.GroupBox4),
                           "rb_AutoScale", 16, 18, 200, 18);
    c.rb_customscale = Place(new QRadioButton(QStringLiteral("缩放比例(&S)："), c.GroupBox4),
                             "rb_customscale", 16, 41, 112, 18);
    c.edt_scale = Place(new TRsSpinEdit(c.GroupBox4), "edt_scale", 128, 39, 60, 22);
    // The same limits are passed to SpinBoxExit in edt_scaleExit; change them together.
    c.edt_scale->setRange(1, 150);
    c.edt_scale->setSingleStep(5);
    c.edt_scale->setValue(100);
    c.edt_scale->SetMaxLength(6);
    c.edt_scale->setEnabled(false);
    SetBoxColour(c.edt_scale, true);
    Label("% 正常尺寸", c.GroupBox4, 194, 42, 70, 16);
    c.rb_AutoScale->setChecked(true);
    for (QRadioButton *b : {c.rb_AutoScale, c.rb_customscale})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            // Switching sends toggled twice, once for the button that goes off and once for the
            // one that comes on. Reacting to the latter runs the handler once per change.
            if (on)
                rb_AutoScaleClick();
        });
    connect(c.edt_scale, &TRsSpinEdit::exited, this, [this] { edt_scaleExit(); });

    c.GroupBox3 =
        Place(new QGroupBox(QStringLiteral(" 方向 "), page), "GroupBox3", 291, 170, 124, 66);
    c.rb_portrait = Place(new QRadioButton(QStringLiteral("纵向(&O)"), c.GroupBox3), "rb_portrait",
                          16, 18, 96, 18);
    c.rb_landscape = Place(new QRadioButton(QStringLiteral("横向(&A)"), c.GroupBox3),
                           "rb_landscape", 16, 41, 96, 18);
    // Checked before the signals are connected: rb_portraitClick uses the picture labels, which do
    // not exist yet, and may write the orientation to the device.
    c.rb_portrait->setChecked(true);
    for (QRadioButton *b : {c.rb_portrait, c.rb_landscape})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rb_portraitClick();
        });
    // The two pictures overlap around one centre: 310 + 87 / 2 and 296 + 115 / 2 are both 353.5,
    // and 51 + 58 and 66 + 43 are both 109. One of them therefore has to be hidden while the other
    // shows.
    c.img_portrait = Place(new QLabel(page), "img_portrait", 310, 51, 87, 116);
    c.img_portrait->setPixmap(PortraitPagePicture());
    c.img_landscape = Place(new QLabel(page), "img_landscape", 296, 66, 115, 86);
    c.img_landscape->setPixmap(LandscapePagePicture());
    c.img_landscape->setVisible(false);

    c.GroupBox5 =
        Place(new QGroupBox(QStringLiteral(" 范围 "), page), "GroupBox5", 3, 241, 268, 62);
    c.rb_RangeAll = Place(new QRadioButton(QStringLiteral("全部(&T)"), c.GroupBox5), "rb_RangeAll",
                          16, 16, 100, 18);
    c.rb_Range = Place(new QRadioButton(QStringLiteral("页码范围(&G)："), c.GroupBox5), "rb_Range",
                       16, 38, 112, 18);
    c.edt_PageFrom =
        Place(new TRsExitEdit(QStringLiteral("1"), c.GroupBox5), "edt_PageFrom", 128, 36, 44, 22);
    Label("至", c.GroupBox5, 180, 39, 16, 16);
    c.edt_PageTo =
        Place(new TRsExitEdit(QStringLiteral("1"), c.GroupBox5), "edt_PageTo", 200, 36, 44, 22);
    for (TRsExitEdit *box : {c.edt_PageFrom, c.edt_PageTo}) {
        box->setMaxLength(4);
        box->setEnabled(false);
        SetBoxColour(box, true);
        // One handler serves both boxes; the captured pointer tells it which one was left.
        connect(box, &TRsExitEdit::exited, this, [this, box] { edt_PageFromExit(box); });
    }
    c.rb_RangeAll->setChecked(true);
    for (QRadioButton *b : {c.rb_RangeAll, c.rb_Range})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rb_RangeAllClick();
        });

    c.GroupBox6 =
        Place(new QGroupBox(QStringLiteral(" 副本 "), page), "GroupBox6", 290, 241, 125, 62);
    Label("份数：", c.GroupBox6, 14, 30, 40, 16);
    c.edt_copies = Place(new TRsSpinEdit(c.GroupBox6), "edt_copies", 54, 27, 58, 22);
    // These limits also appear in edt_copiesExit and have to match it.
    c.edt_copies->setRange(1, 999);
    c.edt_copies->setValue(1);
    c.edt_copies->SetMaxLength(4);
    connect(c.edt_copies, &TRsSpinEdit::exited, this, [this] { edt_copiesExit(); });

    c.GroupBox7 =
        Place(new QGroupBox(QStringLiteral(" 微调 (毫米) "), page), "GroupBox7", 3, 308, 412, 46);
    Label("向下位移：", c.GroupBox7, 14, 21, 64, 16);
    c.edt_OffsetY =
        Place(new TRsExitEdit(QStringLiteral("0"), c.GroupBox7), "edt_OffsetY", 78, 18, 70, 22);
    c.edt_OffsetY->setToolTip(QStringLiteral("正数向下位移，负数向上位移"));
    Label("向右位移：", c.GroupBox7, 162, 21, 64, 16);
    c.edt_OffsetX =
        Place(new TRsExitEdit(QStringLiteral("0"), c.GroupBox7), "edt_OffsetX", 226, 18, 70, 22);
    c.edt_OffsetX->setToolTip(QStringLiteral("正数向右位移，负数向左位移"));
    Label("(负数表示反向位移)", c.GroupBox7, 302, 21, 106, 16);
    for (TRsExitEdit *box : {c.edt_OffsetY, c.edt_OffsetX}) {
        box->setMaxLength(8);
        connect(box, &TRsExitEdit::exited, this, [this, box] { edt_OffsetYExit(box); });
    }
}

void TRsSetupForm::BuildButtons() {
    Controls &c = *ui_;
    c.Btn_PrintSetup = Place(new QPushButton(QStringLiteral("打印机(&P)..."), this),
                             "Btn_PrintSetup", 183, 400, 75, 25);
    c.Btn_OK = Place(new QPushButton(QStringLiteral("确定"), this), "Btn_OK", 279, 400, 75, 25);
    c.Btn_Cancel =
        Place(new QPushButton(QStringLiteral("取消"), this), "Btn_Cancel", 359, 400, 75, 25);
    // Enter in a box does not close the dialog; Escape cancels it.
    for (QPushButton *b : {c.Btn_PrintSetup, c.Btn_OK, c.Btn_Cancel})
        b->setAutoDefault(false);
    connect(c.Btn_PrintSetup, &QPushButton::clicked, this, [this] { Btn_PrintSetupClick(); });
    connect(c.Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    // Closing is enough here: ShowPageSetup saved the device state before the dialog opened and
    // restores it unless the dialog was accepted.
    connect(c.Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TRsSetupForm::LoadSettings(const config::TPrintConfig &record, int page_count) {
    Controls &c = *ui_;
    record_ = record;
    page_count_ = page_count;
    // The record is put on the device first and then read back from it, so the lists show what the
    // device really has selected.
    InitDevice();
    ShowDeviceSettings();

    if (record_.ScaleType == 0)
        c.rb_AutoScale->setChecked(true);
    if (record_.ScaleType == 1)
        c.rb_customscale->setChecked(true);
    // Called directly because setChecked sends no signal when the button was already checked, and
    // the scale box would then keep its old state.
    rb_AutoScaleClick();
    c.edt_scale->SetShownValue(record_.Scale);

    // The dialog opens on all pages whatever range type the record carries; the boxes offer page 1
    // to the last page.
    c.rb_RangeAll->setChecked(true);
    rb_RangeAllClick();
    c.edt_PageFrom->setText(QStringLiteral("1"));
    // A count of 0 or 1 shows "1", a count of 12 shows "12".
    c.edt_PageTo->setText(page_count_ < 2 ? QStringLiteral("1") : QString::number(page_count_));

    c.edt_copies->SetShownValue(record_.Copies);
    c.edt_OffsetY->setText(Q(FloatToStr(record_.OffSetY)));
    c.edt_OffsetX->setText(Q(FloatToStr(record_.OffSetX)));

    // Only the first sort key is shown, and a Direction of "1" means descending. It has to reach
    // the tab before LoadColumns runs.
    if (!record_.SortFields.empty())
        c.pgCustom->SetSortChoice(record_.SortFields.front().FieldName,
                                  record_.SortFields.front().Direction == "1");
}

void TRsSetupForm::InitDevice() {
    PrinterDevice &device = PrinterDevice::Instance();
    device.Refresh();
    if (!record_.Valid) {
        // An unusable record is replaced by the defaults, apart from the sort keys and the offsets
        // flag, which are carried over. The device is not touched on this path, so the dialog
        // shows its current choices.
        const bool orient_in_file = record_.OrientOffsetsInFile;
        const config::TSortFields sort = record_.SortFields;
        record_ = config::TPrintConfig{};
        record_.Valid = true;
        record_.PageTo = page_count_ < 2 ? 1 : page_count_;
        record_.OrientOffsetsInFile = orient_in_file;
        record_.SortFields = sort;
        return;
    }
    device.PrepareForQueries();
    // The printer goes first, so that the paper, source and orientation below are applied to it
    // and not to the one selected before.
    if (!record_.DriverName.empty()) {
        device.SelectPrinter(record_.DriverName);
        device.PrepareForQueries();
    }
    if (!record_.Paper.empty())
        device.SelectPaper(record_.Paper);
    if (!record_.Bins.empty())
        device.SelectSource(record_.Bins);
    // The record holds 0 for upright and 1 for sideways; with another value the device keeps the
    // orientation it has.
    if (record_.Orient == 0 || record_.Orient == 1) {
        const int wanted = record_.Orient == 0 ? device::kPortrait : device::kLandscape;
        device::DeviceMode *mode = device.Mode();
        // Written only when it differs, so a mode that already fits is not marked as changed. The
        // mode can be null, hence the test.
        if (mode && mode->orientation != wanted) {
            mode->orientation = wanted;
            mode->fields |= device::field::kOrientation;
            device.SetModeChanged();
        }
    }
    // The stored last page is raised to the page count but not lowered: with 10 pages, 3 becomes
    // 10 and 20 stays 20. PageToExit later takes it as the stored value.
    record_.PageTo = std::max(record_.PageTo, page_count_);
}

void TRsSetupForm::ShowDeviceSettings() {
    Controls &c = *ui_;
    PrinterDevice &device = PrinterDevice::Instance();
    // Without a printer the lists and record_ stay as they are.
    if (device.Printers().empty()) {
        c.lbl_DriverName->setText(QStringLiteral("没有安装打印机！"));
        return;
    }
    device.PrepareForQueries();
    c.lbl_DriverName->setText(Q(device.DisplayName()));
    const device::DeviceMode *mode = device.Mode();

    // A user-defined size is not offered: it has no size of its own here
    // (a position report sets its paper itself).
    device.SortPapers();
    c.cmb_papers->clear();
    // Filled in step with the list, so that entry i of both is the same paper. Because the user
    // size is skipped, i is not an index into the device's own papers.
    c.paper_codes.clear();
    for (const device::Paper &paper : device.Papers()) {
        if (paper.code == device::kUserPaper)
            continue;
        c.cmb_papers->addItem(Q(paper.name));
        c.paper_codes.push_back(paper.code);
    }
    // The first entry is the default when the mode is null or its paper is not listed; -1 means an
    // empty list. The loop below then moves to the entry with the device's code.
    c.cmb_papers->setCurrentIndex(c.cmb_papers->count() > 0 ? 0 : -1);
    for (size_t i = 0; mode && i < c.paper_codes.size(); ++i)
        if (c.paper_codes[i] == mode->paper_size)
            c.cmb_papers->setCurrentIndex(static_cast<int>(i));

    device.SortSources();
    c.cmb_bins->clear();
    c.source_codes.clear();
    for (const device::PaperSource &source : device.Sources()) {
        c.cmb_bins->addItem(Q(source.name));
        c.source_codes.push_back(source.code);
    }
    c.cmb_bins->setCurrentIndex(c.cmb_bins->count() > 0 ? 0 : -1);
    for (size_t i = 0; mode && i < c.source_codes.size(); ++i)
        if (c.source_codes[i] == mode->default_source)
            c.cmb_bins->setCurrentIndex(static_cast<int>(i));

    if (mode && mode->orientation == device::kPortrait)
        c.rb_portrait->setChecked(true);
    if (mode && mode->orientation == device::kLandscape)
        c.rb_landscape->setChecked(true);
    // Run even if neither button changed, because the pictures must match the checked one and
    // toggled would not have been sent.
    rb_portraitClick();

    // The record now takes over what is shown, so a saved paper or source the printer does not
    // offer gives way to the entry selected above.
    record_.DriverName = c.lbl_DriverName->text().toStdString();
    record_.Paper = c.cmb_papers->currentText().toStdString();
    record_.Bins = c.cmb_bins->currentText().toStdString();
    record_.Orient = c.rb_portrait->isChecked() ? 0 : 1;
}

bool TRsSetupForm::LockForPositionReport(const std::string &config_file) {
    std::string msg;
    if (!config::IsPositionConfig(config_file, msg))
        return false;
    Controls &c = *ui_;
    // The values are set before the controls are disabled, because checking a button can run a
    // handler that sets the enabled state of the boxes again.
    c.rb_AutoScale->setChecked(true);
    c.edt_scale->SetShownValue(100);
    c.rb_RangeAll->setChecked(true);
    c.edt_PageFrom->setText(QStringLiteral("1"));
    c.edt_PageTo->setText(QStringLiteral("1"));
    c.edt_copies->SetShownValue(1);
    // The list type is spelled out because the pointers have different types and could not be
    // deduced as one.
    for (QWidget *w : std::initializer_list<QWidget *>{c.rb_AutoScale, c.rb_customscale,
                                                       c.edt_scale, c.rb_RangeAll, c.rb_Range,
                                                       c.edt_PageFrom, c.edt_PageTo, c.edt_copies})
        w->setEnabled(false);
    // True tells ShowPageSetup that the report is settled and the model lock need not be tried.
    return true;
}

bool TRsSetupForm::LockForModelReport(const std::string &config_file) {
    std::string msg;
    if (!config::IsModelConfig(config_file, msg))
        return false;
    // Only the choice is taken away; the orientation read from the device stays checked and is
    // still copied into the record.
    ui_->rb_portrait->setEnabled(false);
    ui_->rb_landscape->setEnabled(false);
    return true;
}

bool TRsSetupForm::LoadColumns(const std::string &config_file) {
    const bool loaded = ui_->pgCustom->LoadColumns(config_file);
    // The tab's visibility follows the items, not the result of loading, so a file that reads well
    // but lists no columns hides it too.
    ui_->pgMain->setTabVisible(1, ui_->pgCustom->HasColumns());
    return loaded;
}

void TRsSetupForm::OpenOnTab(int first_tab) {
    Controls &c = *ui_;
    // Only 1 asks for the columns tab, and only while it has items; any other request opens the
    // general tab.
    const int tab = first_tab == 1 && c.pgCustom->HasColumns() ? 1 : 0;
    {
        // The signal is held back because the two statements after this block do the work of
        // pgMainChanging themselves.
        const QSignalBlocker blocker(c.pgMain);
        c.pgMain->setCurrentIndex(tab);
    }
    shown_tab_ = tab;
    c.Btn_PrintSetup->setVisible(tab == 0);
}

void TRsSetupForm::CopyControlsToRecord() {
    Controls &c = *ui_;
    record_.DriverName = c.lbl_DriverName->text().toStdString();
    record_.Paper = c.cmb_papers->currentText().toStdString();
    record_.Bins = c.cmb_bins->currentText().toStdString();
    record_.Orient = c.rb_portrait->isChecked() ? 0 : 1;
    record_.ScaleType = c.rb_AutoScale->isChecked() ? 0 : 1;
    // With automatic scaling the record keeps its earlier percentage instead of taking the number
    // in the disabled box.
    if (record_.ScaleType == 1)
        record_.Scale = c.edt_scale->value();
    record_.RangeType = c.rb_RangeAll->isChecked() ? 0 : 1;
    // The page numbers are read for a chosen range only; otherwise the stored ones remain. Text
    // that is not a number also leaves the stored page.
    if (record_.RangeType == 1) {
        record_.PageFrom = PageBoxValue(c.edt_PageFrom, record_.PageFrom);
        record_.PageTo = PageBoxValue(c.edt_PageTo, record_.PageTo);
    }
    record_.Copies = c.edt_copies->value();
    record_.OffSetY = OffsetValue(c.edt_OffsetY->text().toStdString());
    record_.OffSetX = OffsetValue(c.edt_OffsetX->text().toStdString());
}

std::optional<settings::SortSelection> TRsSetupForm::SortSelection() const {
    return ui_->pgCustom->SortSelection();
}

bool TRsSetupForm::SaveColumns(const std::string &config_file, std::string &msg) const {
    return ui_->pgCustom->SaveColumns(config_file, msg);
}

TRsColumnsTab &TRsSetupForm::ColumnsTab() {
    return *ui_->pgCustom;
}

void TRsSetupForm::Btn_PrintSetupClick() {
    Guarded([&] {
        TRsPrinterChooser chooser(this);
        chooser.exec();
        // Read back whichever way the chooser ended: after OK the printer may have other papers
        // and sources, and after Cancel the device is as before, so the display is merely
        // refreshed.
        ShowDeviceSettings();
    });
}

void TRsSetupForm::cmb_papersSelect(int) {
    Guarded([&] {
        // The choice goes by name, not by index, into the record and the device together, so both
        // agree before OK is pressed.
        record_.Paper = ui_->cmb_papers->currentText().toStdString();
        PrinterDevice::Instance().SelectPaper(record_.Paper);
    });
}

void TRsSetupForm::cmb_binsSelect(int) {
    Guarded([&] {
        record_.Bins = ui_->cmb_bins->currentText().toStdString();
        PrinterDevice::Instance().SelectSource(record_.Bins);
    });
}

void TRsSetupForm::rb_portraitClick() {
    Guarded([&] {
        Controls &c = *ui_;
        const bool portrait = c.rb_portrait->isChecked();
        c.img_portrait->setVisible(portrait);
        c.img_landscape->setVisible(!portrait);
        record_.Orient = portrait ? 0 : 1;
        PrinterDevice &device = PrinterDevice::Instance();
        device::DeviceMode *mode = device.Mode();
        // The device value is the record's plus one: 0 gives 1 and 1 gives 2. This relies on
        // kPortrait and kLandscape, which InitDevice uses, having those values.
        if (mode && mode->orientation != record_.Orient + 1) {
            mode->orientation = record_.Orient + 1;
            mode->fields |= device::field::kOrientation;
            device.SetModeChanged();
        }
    });
}

void TRsSetupForm::rb_AutoScaleClick() {
    Guarded([&] {
        // Serves both scale buttons by reading their state. The number stays in the disabled box
        // and is there again when custom scaling is chosen.
        ui_->edt_scale->setEnabled(ui_->rb_customscale->isChecked());
        SetBoxColour(ui_->edt_scale, ui_->rb_AutoScale->isChecked());
    });
}

void TRsSetupForm::rb_RangeAllClick() {
    Guarded([&] {
        Controls &c = *ui_;
        for (TRsExitEdit *box : {c.edt_PageFrom, c.edt_PageTo}) {
            box->setEnabled(c.rb_Range->isChecked());
            SetBoxColour(box, c.rb_RangeAll->isChecked());
        }
    });
}

void TRsSetupForm::edt_scaleExit() {
    Guarded([&] {
        TRsSpinEdit *box = ui_->edt_scale;
        // Works on the typed text, not the spin box's value, so that fractions and stray letters
        // can be judged: "150.4" gives 150, "0" gives 1, and "abc" gives record_.Scale. That is
        // the stored percentage, not the last one typed, since the box is copied to the record
        // only after OK.
        box->SetShownValue(SpinBoxExit(box->Text().toStdString(), record_.Scale, 1, 150));
    });
}

void TRsSetupForm::edt_copiesExit() {
    Guarded([&] {
        TRsSpinEdit *box = ui_->edt_copies;
        // "2.5" gives 2, because a half goes to the even neighbour, and "0" gives 1.
        box->SetShownValue(SpinBoxExit(box->Text().toStdString(), record_.Copies, 1, 999));
    });
}

void TRsSetupForm::edt_OffsetYExit(QLineEdit *box) {
    Guarded([&] {
        // Both offset boxes come here, so the stored value is picked by comparing pointers; "250"
        // becomes 200, and text without a number returns to this value.
        const double stored = box == ui_->edt_OffsetX ? record_.OffSetX : record_.OffSetY;
        box->setText(Q(OffsetExit(box->text().toStdString(), stored)));
    });
}

void TRsSetupForm::edt_PageFromExit(QLineEdit *box) {
    Guarded([&] {
        Controls &c = *ui_;
        // Both texts are needed because each box limits the other. With 8 in the first and 5 in
        // the last, leaving the first makes it 5, while leaving the last makes that one 8.
        const PageRangeBoxes boxes{c.edt_PageFrom->text().toStdString(),
                                   c.edt_PageTo->text().toStdString()};
        if (box == c.edt_PageFrom)
            box->setText(Q(PageFromExit(boxes, record_.PageFrom)));
        else
            box->setText(Q(PageToExit(boxes, record_.PageTo, page_count_)));
    });
}

// Changing tabs: refused while the columns tab has no columns; the printer
// button belongs to the general tab.
void TRsSetupForm::pgMainChanging(int to_index) {
    Guarded([&] {
        Controls &c = *ui_;
        // shown_tab_ is the last tab accepted, so a signal for that same tab needs no work.
        if (to_index == shown_tab_)
            return;
        if (!c.pgCustom->HasColumns()) {
            // The signal arrives after the switch has happened, so refusing means switching back,
            // with signals blocked to keep this handler from being entered again.
            const QSignalBlocker blocker(c.pgMain);
            c.pgMain->setCurrentIndex(shown_tab_);
            return;
        }
        c.Btn_PrintSetup->setVisible(to_index == 0);
        shown_tab_ = to_index;
    });
}

void TRsSetupForm::ExitFocusedBox() {
    Controls &c = *ui_;
    // A box corrects itself only when the focus leaves it, and pressing OK need not move the
    // focus. The rule for the focused box is therefore applied here.
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return;
    // A spin box contains its own line edit, so the focused widget may be the box or a child of
    // it.
    if (focused == c.edt_scale || c.edt_scale->isAncestorOf(focused))
        edt_scaleExit();
    else if (focused == c.edt_copies || c.edt_copies->isAncestorOf(focused))
        edt_copiesExit();
    else if (focused == c.edt_OffsetY || focused == c.edt_OffsetX)
        edt_OffsetYExit(static_cast<QLineEdit *>(focused));
    else if (focused == c.edt_PageFrom || focused == c.edt_PageTo)
        edt_PageFromExit(static_cast<QLineEdit *>(focused));
}

void TRsSetupForm::Btn_OKClick() {
    Guarded([&] {
        // The box is corrected before anything else, since CopyControlsToRecord reads the controls
        // right after accept ends the dialog. If no column is checked, the dialog stays open.
        ExitFocusedBox();
        if (ui_->pgCustom->CheckBeforeOk())
            accept();
    });
}

}  // namespace qrp::gui::setup
