// The general tab of the page setup dialog, driven by keys and clicks: what
// it shows for a stored record and for one that was never read, the rules
// its boxes apply when left, the locks of position and template reports,
// the tabs, and the printer chooser.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "config/helpers.h"
#include "gui/project_fonts.h"
#include "gui/setup/columns_tab.h"
#include "setup_support.h"

namespace qrp::setup_test {
namespace {

using config::TPrintConfig;

// The record of list.xml in settings.xml as the print export reads it.
TPrintConfig StoredRecord() {
    // Nearly every value differs from what a dialog without a stored record shows (scale 100, one
    // copy, offset 0, portrait), so a control that ignores the record stands out.
    TPrintConfig r;
    r.Valid = true;
    // The name is longer than the device's own name for the printer. The dialog shows it whole,
    // while the device ends up on "Office".
    r.DriverName = "Office on ipp://srv/office";
    r.Paper = "A5";
    r.Bins = "手动进纸";
    r.Orient = 1;
    r.ScaleType = 1;
    r.Scale = 80;
    r.Copies = 3;
    // Y is the vertical offset, positive downwards, and X the horizontal one, positive to the
    // right, both in millimetres.
    r.OffSetY = 1.5;
    r.OffSetX = -2;
    r.OrientOffsetsInFile = true;
    // Direction "1" means descending. AMOUNT is the field behind the first 金额 entry of the sort
    // list.
    r.SortFields = {{"AMOUNT", "1"}};
    return r;
}

class SetupForm : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = UseScriptedPrinters();
        list = scratch.Copy("list.xml");
    }
    // Puts the shared printer device back, so that no printer or paper chosen here reaches the
    // next test.
    void TearDown() override { device::PrinterDevice::ResetFromEnvironment(); }

    // A dialog for the list report, shown and active.
    std::unique_ptr<TRsSetupForm> Open(const TPrintConfig &record, int page_count,
                                       const std::string &config = {}) {
        // The locks come after LoadSettings because they replace loaded values: a position report
        // shows scale 100 and one copy although the record says 80 and 3. The template check runs
        // only when the position check returns false, so a report gets at most one kind of lock.
        // An empty config stands for the list report.
        auto form = std::make_unique<TRsSetupForm>();
        form->LoadSettings(record, page_count);
        const std::string file = config.empty() ? list : config;
        if (!form->LockForPositionReport(file))
            form->LockForModelReport(file);
        form->LoadColumns(file);
        form->OpenOnTab(0);
        ShowActive(*form);
        return form;
    }

    Scratch scratch;
    std::shared_ptr<device::ScriptedBackend> backend;
    std::string list;
};

// A control that is not found reads as unchecked instead of crashing the test.
bool Checked(QWidget &form, const char *name) {
    auto *button = Child<QAbstractButton>(form, name);
    return button && button->isChecked();
}

// As with Checked, a missing control reads as false, here as disabled.
bool Enabled(QWidget &form, const char *name) {
    auto *w = Child<QWidget>(form, name);
    return w && w->isEnabled();
}

// Reads the background of an edit box. The colour group is fixed to Active, so the answer does not
// depend on which window has the focus. The tests expect white for a box that can be edited and
// another colour for a locked one.
QColor BoxColour(QWidget &form, const char *name) {
    return Child<QWidget>(form, name)->palette().color(QPalette::Active, QPalette::Base);
}

// Pins the layout in pixels. Each rectangle is relative to the control's own parent, which is why
// GroupBox1 and GroupBox8, on different tabs, can both start at 3, 3.
TEST_F(SetupForm, IsTheDesignedDialog) {
    auto form = Open(StoredRecord(), 12);
    EXPECT_EQ(form->windowTitle(), "页面设置");
    EXPECT_EQ(form->size(), QSize(442, 433));
    // 宋体 as the engine prints it (the project's fonts), not as the system
    // would substitute it.
    EXPECT_EQ(form->font().families(), gui::ProjectFont("宋体", 12).families());
    EXPECT_EQ(form->font().pixelSize(), 12);
    // A null caption means that only the geometry is compared.
    const struct {
        const char *name;
        QRect bounds;
        const char *caption;
    } controls[] = {
        {"pgMain", {6, 7, 428, 387}, nullptr},
        {"Btn_PrintSetup", {183, 400, 75, 25}, "打印机(&P)..."},
        {"Btn_OK", {279, 400, 75, 25}, "确定"},
        {"Btn_Cancel", {359, 400, 75, 25}, "取消"},
        {"GroupBox1", {3, 3, 412, 46}, " 当前打印机 "},
        {"GroupBox2", {3, 51, 267, 116}, " 纸张 "},
        {"GroupBox4", {3, 170, 268, 67}, " 缩放 "},
        {"GroupBox3", {291, 170, 124, 66}, " 方向 "},
        {"GroupBox5", {3, 241, 268, 62}, " 范围 "},
        {"GroupBox6", {290, 241, 125, 62}, " 副本 "},
        {"GroupBox7", {3, 308, 412, 46}, " 微调 (毫米) "},
        {"img_portrait", {310, 51, 87, 116}, nullptr},
        {"img_landscape", {296, 66, 115, 86}, nullptr},
        {"GroupBox8", {3, 3, 412, 294}, " 当前报表可以显示的列"},
        {"ScrollBox1", {25, 36, 286, 245}, nullptr},
        {"ColumnList", {8, 7, 273, 218}, nullptr},
        {"btnSelAll", {322, 225, 75, 25}, "全部选择"},
        {"btnUnSelAll", {322, 257, 75, 25}, "全部取消"},
        {"grp1", {3, 308, 222, 49}, "设置报表排序列"},
        {"grp2", {256, 308, 160, 49}, "排序"},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        QWidget *w = Child<QWidget>(*form, c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.bounds);
        if (!c.caption)
            continue;
        // Group boxes and buttons keep their caption in different properties and share no base
        // class that offers it, so the type decides which one is read.
        if (auto *group = qobject_cast<QGroupBox *>(w)) {
            EXPECT_EQ(group->title(), QString::fromUtf8(c.caption));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
        }
    }
    auto *tabs = Child<QTabWidget>(*form, "pgMain");
    EXPECT_EQ(tabs->tabText(0), "一般设置");
    EXPECT_EQ(tabs->tabText(1), "用户列设置");
    EXPECT_EQ(Child<QWidget>(*form, "cmb_papers")->width(), 235);
    EXPECT_EQ(Child<QWidget>(*form, "cmb_bins")->width(), 235);
    EXPECT_EQ(Child<QWidget>(*form, "cbbSortColumn")->width(), 199);
    EXPECT_EQ(Child<QWidget>(*form, "edt_OffsetY")->toolTip(), "正数向下位移，负数向上位移");
    EXPECT_EQ(Child<QWidget>(*form, "edt_OffsetX")->toolTip(), "正数向右位移，负数向左位移");
    // Four characters are enough for a page number; eight leave room for a sign and a decimal
    // part, as in -300.5.
    for (const auto &[box, length] :
         {std::pair{"edt_PageFrom", 4}, {"edt_PageTo", 4}, {"edt_OffsetY", 8}, {"edt_OffsetX", 8}})
        EXPECT_EQ(Child<QLineEdit>(*form, box)->maxLength(), length) << box;
}

// Opening the dialog does two things with the record: it fills the controls and it sets the
// device, before anything is confirmed.
TEST_F(SetupForm, ShowsAStoredRecordAndPutsItOnTheDevice) {
    auto form = Open(StoredRecord(), 12);
    EXPECT_EQ(Child<QLabel>(*form, "lbl_DriverName")->text(), "Office on ipp://srv/office");
    auto *papers = Child<QComboBox>(*form, "cmb_papers");
    EXPECT_EQ(papers->currentText(), "A5");
    // Sorted by name, and the user-defined size is not offered.
    QStringList names;
    // The whole list is compared, so a changed order and an extra size both fail.
    for (int i = 0; i < papers->count(); ++i)
        names << papers->itemText(i);
    EXPECT_EQ(names, QStringList({"A3", "A4", "A5", "B5", "Legal", "Letter"}));
    EXPECT_EQ(Child<QComboBox>(*form, "cmb_bins")->currentText(), "手动进纸");
    EXPECT_TRUE(Checked(*form, "rb_landscape"));
    EXPECT_FALSE(Child<QWidget>(*form, "img_portrait")->isVisible());
    EXPECT_TRUE(Child<QWidget>(*form, "img_landscape")->isVisible());
    EXPECT_TRUE(Checked(*form, "rb_customscale"));
    EXPECT_TRUE(Enabled(*form, "edt_scale"));
    EXPECT_EQ(BoxColour(*form, "edt_scale"), QColor(Qt::white));
    EXPECT_EQ(Text(*form, "edt_scale"), "80");
    EXPECT_TRUE(Checked(*form, "rb_RangeAll"));
    // With all pages chosen the range boxes are locked but still filled, from 1 to the page count
    // of 12 passed to LoadSettings.
    EXPECT_FALSE(Enabled(*form, "edt_PageFrom"));
    EXPECT_EQ(Text(*form, "edt_PageFrom"), "1");
    EXPECT_EQ(Text(*form, "edt_PageTo"), "12");
    EXPECT_EQ(Text(*form, "edt_copies"), "3");
    EXPECT_EQ(Text(*form, "edt_OffsetY"), "1.5");
    EXPECT_EQ(Text(*form, "edt_OffsetX"), "-2");
    EXPECT_EQ(Child<QComboBox>(*form, "cbbSortColumn")->currentText(), "金额");
    EXPECT_TRUE(Checked(*form, "rbDesc"));

    // Paper, source and orientation come from A5, 手动进纸 and Orient 1 of the record, turned into the
    // device's own codes.
    EXPECT_EQ(CurrentChoice(), (DeviceChoice{"Office", device::kPaperA5, device::kSourceManual,
                                             device::kLandscape}));
    // The controls have not been copied back yet, so the page count was put into the record by the
    // loading itself.
    EXPECT_EQ(form->WorkingRecord().PageTo, 12);
}

TEST_F(SetupForm, ARecordNeverReadStartsFromTheDevice) {
    // The device is set before the dialog is built, because it is the source of the values
    // expected below.
    device::PrinterDevice::Instance().SelectPrinter("Label");
    device::PrinterDevice::Instance().SelectPaper("A5");
    TPrintConfig never_read;
    // Valid is not set here. Scale 55, 7 copies and offset 9 are there to be ignored: the dialog
    // must show 100, 1 and 0 instead.
    never_read.Scale = 55;
    never_read.Copies = 7;
    never_read.OffSetY = 9;
    auto form = Open(never_read, 0);
    EXPECT_EQ(Child<QLabel>(*form, "lbl_DriverName")->text(), "Label");
    EXPECT_EQ(Child<QComboBox>(*form, "cmb_papers")->currentText(), "A5");
    EXPECT_EQ(Child<QComboBox>(*form, "cmb_bins")->currentText(), "标签卷");
    EXPECT_TRUE(Checked(*form, "rb_portrait"));
    EXPECT_TRUE(Checked(*form, "rb_AutoScale"));
    EXPECT_FALSE(Enabled(*form, "edt_scale"));
    EXPECT_NE(BoxColour(*form, "edt_scale"), QColor(Qt::white));
    EXPECT_EQ(Text(*form, "edt_scale"), "100");
    // A page count of 0 still gives a last page of 1, so the range is never empty.
    EXPECT_EQ(Text(*form, "edt_PageTo"), "1");
    EXPECT_EQ(Text(*form, "edt_copies"), "1");
    EXPECT_EQ(Text(*form, "edt_OffsetY"), "0");
    EXPECT_EQ(Child<QComboBox>(*form, "cbbSortColumn")->currentText(), "—请选择—");

    // Copying back turns the device's values into a complete record and marks it valid, so the
    // ignored 55, 7 and 9 are overwritten.
    form->CopyControlsToRecord();
    const TPrintConfig &r = form->WorkingRecord();
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.DriverName, "Label");
    EXPECT_EQ(r.Paper, "A5");
    EXPECT_EQ(r.Bins, "标签卷");
    EXPECT_EQ(r.Orient, 0);
    EXPECT_EQ(r.Scale, 100);
    EXPECT_EQ(r.Copies, 1);
    EXPECT_EQ(r.OffSetY, 0);
}

// Every box's rule on leaving it, with its boundary values. The dialog
// shows the stored record (scale 80, copies 3, offsets 1.5 and -2) for a
// report of 12 pages, with custom scale and a page range chosen.
TEST_F(SetupForm, BoxesKeepTheirRulesWhenLeft) {
    // Scale rounds halves to even and is held to 1..150: 150.6 becomes 151 and is then cut to 150.
    // Copies are held to 1..999. Offsets keep one decimal, halves going away from zero (1.25 gives
    // 1.3), within -200..200. Text that is no number brings back the stored value, or for the page
    // boxes 1 and 12. A last page of 0 goes to 12, not to 1.
    const struct {
        const char *box;
        const char *typed;
        const char *shown;
    } cases[] = {
        {"edt_scale", "0", "1"},
        {"edt_scale", "150.4", "150"},
        {"edt_scale", "150.6", "150"},
        {"edt_scale", "62.5", "62"},  // a half goes to the even neighbour
        {"edt_scale", "abc", "80"},
        {"edt_copies", "2.6", "3"},
        {"edt_copies", "1000", "999"},
        {"edt_copies", "0", "1"},
        {"edt_copies", "x1", "3"},
        {"edt_OffsetY", "1.25", "1.3"},
        {"edt_OffsetY", "-0.04", "-0"},  // as the display format shows it
        {"edt_OffsetY", "abc", "1.5"},
        {"edt_OffsetY", "250", "200"},
        {"edt_OffsetX", "-300.5", "-200"},
        {"edt_OffsetX", "abc", "-2"},
        {"edt_PageTo", "20", "12"},
        {"edt_PageTo", "0", "12"},
        {"edt_PageTo", "abc", "12"},
        {"edt_PageTo", "7.5", "8"},
        {"edt_PageFrom", "0", "1"},
        {"edt_PageFrom", "-3", "1"},
        {"edt_PageFrom", "4.4", "4"},
        {"edt_PageFrom", "abc", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " <- " + c.typed);
        // Each case gets a fresh dialog, so the value a bad entry falls back to is the stored one
        // and not what the case before left behind.
        auto form = Open(StoredRecord(), 12);
        // The page boxes are locked until a range is chosen. The other boxes do not need this
        // click.
        ClickButton(*form, "rb_Range");
        EXPECT_TRUE(Enabled(*form, "edt_PageFrom"));
        EXPECT_EQ(BoxColour(*form, "edt_PageFrom"), QColor(Qt::white));
        // The rules run when the box loses the focus, so typing alone would leave the raw text in
        // place.
        TypeAndLeave(*form, c.box, QString::fromUtf8(c.typed));
        EXPECT_EQ(Text(*form, c.box), QString::fromUtf8(c.shown));
    }
}

// From may not pass To, and To may not fall below From; the box just left is the one that gives
// way. With To at 3, a From of 5 becomes 3. With From at 2, a To of 1 becomes 2. Setting To first
// works because From still stands at 1.
TEST_F(SetupForm, ThePageRangeBoxesHoldEachOtherIn) {
    auto form = Open(StoredRecord(), 12);
    ClickButton(*form, "rb_Range");
    TypeAndLeave(*form, "edt_PageTo", "3");
    TypeAndLeave(*form, "edt_PageFrom", "5");
    EXPECT_EQ(Text(*form, "edt_PageFrom"), "3");
    TypeAndLeave(*form, "edt_PageFrom", "2");
    TypeAndLeave(*form, "edt_PageTo", "1");
    EXPECT_EQ(Text(*form, "edt_PageTo"), "2");
    // Both ends are 2 by now, a range of one page, which is allowed.
    form->CopyControlsToRecord();
    EXPECT_EQ(form->WorkingRecord().RangeType, 1);
    EXPECT_EQ(form->WorkingRecord().PageFrom, 2);
    EXPECT_EQ(form->WorkingRecord().PageTo, 2);

    // Back to every page: the boxes are locked again and the stored range
    // is not taken from them.
    ClickButton(*form, "rb_RangeAll");
    EXPECT_FALSE(Enabled(*form, "edt_PageTo"));
    EXPECT_NE(BoxColour(*form, "edt_PageTo"), QColor(Qt::white));
}

// Paper, source and orientation reach the device as soon as they are chosen. The record gets the
// contents of the text boxes when CopyControlsToRecord is called.
TEST_F(SetupForm, ConfirmingCopiesTheControlsIntoTheRecord) {
    auto form = Open(StoredRecord(), 12);
    ChooseInCombo(*form, "cmb_papers", "B5");
    EXPECT_EQ(CurrentChoice().paper, device::kPaperB5);  // the device has it at once
    ChooseInCombo(*form, "cmb_bins", "自动选择");
    EXPECT_EQ(CurrentChoice().source, device::kSourceAuto);
    ClickButton(*form, "rb_portrait");
    EXPECT_EQ(CurrentChoice().orientation, device::kPortrait);
    EXPECT_TRUE(Child<QWidget>(*form, "img_portrait")->isVisible());
    EXPECT_FALSE(Child<QWidget>(*form, "img_landscape")->isVisible());
    TypeAndLeave(*form, "edt_scale", "120");
    ClickButton(*form, "rb_Range");
    TypeAndLeave(*form, "edt_PageFrom", "2");
    // From is already 2 here, and 9 lies between it and the 12 pages, so neither box corrects the
    // other.
    TypeAndLeave(*form, "edt_PageTo", "9");
    TypeAndLeave(*form, "edt_copies", "4");
    TypeAndLeave(*form, "edt_OffsetY", "-3.25");
    TypeAndLeave(*form, "edt_OffsetX", "7");
    form->CopyControlsToRecord();
    const TPrintConfig &r = form->WorkingRecord();
    EXPECT_EQ(r.DriverName, "Office on ipp://srv/office");
    EXPECT_EQ(r.Paper, "B5");
    EXPECT_EQ(r.Bins, "自动选择");
    EXPECT_EQ(r.Orient, 0);
    EXPECT_EQ(r.ScaleType, 1);
    EXPECT_EQ(r.Scale, 120);
    EXPECT_EQ(r.RangeType, 1);
    EXPECT_EQ(r.PageFrom, 2);
    EXPECT_EQ(r.PageTo, 9);
    EXPECT_EQ(r.Copies, 4);
    // The record takes the rounded value the box shows and not the -3.25 that was typed; the half
    // goes away from zero for negative numbers as well.
    EXPECT_DOUBLE_EQ(r.OffSetY, -3.3);
    EXPECT_DOUBLE_EQ(r.OffSetX, 7);

    // Automatic scale keeps the stored scale, and the range is not read.
    ClickButton(*form, "rb_AutoScale");
    ClickButton(*form, "rb_RangeAll");
    TPrintConfig before = form->WorkingRecord();
    // 66 and 5 were typed into no box, so finding them after the copy proves that scale and range
    // were left alone. The two type fields are still 1 in this copy, so the zeros below can only
    // come from the radio buttons.
    before.Scale = 66;
    before.PageFrom = before.PageTo = 5;
    form->WorkingRecord() = before;
    form->CopyControlsToRecord();
    EXPECT_EQ(form->WorkingRecord().ScaleType, 0);
    EXPECT_EQ(form->WorkingRecord().Scale, 66);
    EXPECT_EQ(form->WorkingRecord().RangeType, 0);
    EXPECT_EQ(form->WorkingRecord().PageFrom, 5);
}

// The two kinds of report lock opposite parts: a position report fixes scale, range and copies but
// leaves the orientation free, a template report fixes the orientation and leaves the rest.
TEST_F(SetupForm, PositionAndTemplateReportsLockTheirControls) {
    const std::string position = scratch.Copy("position.xml");
    const std::string model = scratch.Copy("model.xml");
    const char *position_locked[] = {"rb_AutoScale", "rb_customscale", "edt_scale",  "rb_RangeAll",
                                     "rb_Range",     "edt_PageFrom",   "edt_PageTo", "edt_copies"};
    {
        SCOPED_TRACE("position report");
        auto form = Open(StoredRecord(), 12, position);
        for (const char *name : position_locked)
            EXPECT_FALSE(Enabled(*form, name)) << name;
        // Locking also resets. The record asked for custom scale 80 and 3 copies, and the report
        // has 12 pages, yet the boxes show 100, 1 and a last page of 1.
        EXPECT_TRUE(Checked(*form, "rb_AutoScale"));
        EXPECT_EQ(Text(*form, "edt_scale"), "100");
        EXPECT_TRUE(Checked(*form, "rb_RangeAll"));
        EXPECT_EQ(Text(*form, "edt_PageFrom"), "1");
        EXPECT_EQ(Text(*form, "edt_PageTo"), "1");
        EXPECT_EQ(Text(*form, "edt_copies"), "1");
        EXPECT_TRUE(Enabled(*form, "rb_portrait"));
        EXPECT_TRUE(Enabled(*form, "rb_landscape"));
        // The reset values, not the stored ones, are what a confirmed dialog hands on.
        form->CopyControlsToRecord();
        EXPECT_EQ(form->WorkingRecord().ScaleType, 0);
        EXPECT_EQ(form->WorkingRecord().Copies, 1);
    }
    {
        SCOPED_TRACE("template report");
        auto form = Open(StoredRecord(), 12, model);
        EXPECT_FALSE(Enabled(*form, "rb_portrait"));
        EXPECT_FALSE(Enabled(*form, "rb_landscape"));
        for (const char *name : {"rb_AutoScale", "rb_customscale", "rb_RangeAll", "rb_Range"})
            EXPECT_TRUE(Enabled(*form, name)) << name;
        EXPECT_TRUE(Enabled(*form, "edt_copies"));
    }
    {
        // The counterpart to the two cases above: a report of neither kind locks none of these
        // controls.
        SCOPED_TRACE("list report");
        auto form = Open(StoredRecord(), 12);
        EXPECT_TRUE(Enabled(*form, "rb_portrait"));
        EXPECT_TRUE(Enabled(*form, "edt_copies"));
        EXPECT_TRUE(Enabled(*form, "rb_Range"));
    }
}

// The columns tab shows only where the configuration has columns; the
// printer button belongs to the general tab.
TEST_F(SetupForm, TabsWithAndWithoutColumns) {
    // opened_on is the tab expected to be current, which differs from first_tab where the columns
    // tab is asked for but hidden. A configuration file that does not exist is treated like one
    // without columns.
    const struct {
        const char *what;
        std::string config;
        int first_tab;
        bool columns_shown;
        int opened_on;
    } cases[] = {
        {"list report, general tab first", list, 0, true, 0},
        {"list report, columns tab first", list, 1, true, 1},
        {"position report, columns tab asked", scratch.Copy("position.xml"), 1, false, 0},
        {"template report, columns tab asked", scratch.Copy("model.xml"), 1, false, 0},
        {"missing configuration", (scratch.Dir() / "none.xml").string(), 1, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The form is built by hand and not through Open, which always starts on tab 0 and would
        // apply the locks as well.
        TRsSetupForm form;
        form.LoadSettings(StoredRecord(), 3);
        form.LoadColumns(c.config);
        form.OpenOnTab(c.first_tab);
        ShowActive(form);
        auto *tabs = Child<QTabWidget>(form, "pgMain");
        auto *printer = Child<QWidget>(form, "Btn_PrintSetup");
        EXPECT_EQ(tabs->isTabVisible(1), c.columns_shown);
        EXPECT_EQ(tabs->currentIndex(), c.opened_on);
        EXPECT_EQ(printer->isVisible(), c.opened_on == 0);

        // Ctrl+Tab is the keyboard's way between tabs.
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
        // With two visible tabs the key goes to the other one, 1 - opened_on. With the columns tab
        // hidden there is nowhere to go and the index stays 0.
        EXPECT_EQ(tabs->currentIndex(), c.columns_shown ? 1 - c.opened_on : 0);
        EXPECT_EQ(printer->isVisible(), tabs->currentIndex() == 0);
        // A switch forced on the hidden tab is refused.
        if (!c.columns_shown) {
            // Setting the index from code bypasses the keyboard and the tab bar, so the dialog
            // itself has to go back to the general tab and keep the printer button visible.
            tabs->setCurrentIndex(1);
            EXPECT_EQ(tabs->currentIndex(), 0);
            EXPECT_TRUE(printer->isVisible());
        }
    }
}

// The printer button opens a chooser over the device's own printers; OK
// takes the printer with its paper, source and orientation, Cancel changes
// nothing.
TEST_F(SetupForm, ThePrinterChooser) {
    auto form = Open(StoredRecord(), 1);
    // Office, A5, manual source and landscape, as loading the record left the device. Cancel has
    // to give back all four.
    const DeviceChoice before = CurrentChoice();
    bool listed_both = false;
    // The first function works on the chooser while the second one's click is still waiting for
    // that modal dialog to close. The order of the arguments is therefore not the order in which
    // things start.
    ASSERT_TRUE(AnswerModal(
        [&](QWidget &chooser) {
            EXPECT_EQ(chooser.windowTitle(), "打印机设置");
            auto *printers = Child<QComboBox>(chooser, "cmb_printers");
            listed_both = printers->count() == 2 && printers->itemText(0) == "Office" &&
                          printers->itemText(1) == "Label";
            EXPECT_EQ(printers->currentText(), "Office");
            ChooseInCombo(chooser, "cmb_printers", "Label");
            // The paper list follows the chosen printer: two sizes for Label, where Office offers
            // six.
            EXPECT_EQ(Child<QComboBox>(chooser, "cmb_papers")->count(), 2);  // A4, A5
            ChooseInCombo(chooser, "cmb_papers", "A4");
            ClickButton(chooser, "rb_portrait");
            ClickButton(chooser, "Btn_Cancel");
        },
        [&] { ClickButton(*form, "Btn_PrintSetup"); }));
    EXPECT_TRUE(listed_both);
    // Printer, paper and orientation had all been changed in the chooser before Cancel, so
    // equality here shows that none of it stayed on the device.
    EXPECT_EQ(CurrentChoice(), before);
    EXPECT_EQ(Child<QLabel>(*form, "lbl_DriverName")->text(), "Office on ipp://srv/office");

    ASSERT_TRUE(AnswerModal(
        [&](QWidget &chooser) {
            ChooseInCombo(chooser, "cmb_printers", "Label");
            ChooseInCombo(chooser, "cmb_papers", "A4");
            ClickButton(chooser, "rb_portrait");
            ClickButton(chooser, "Btn_OK");
        },
        [&] { ClickButton(*form, "Btn_PrintSetup"); }));
    // The source was not picked in the chooser; it comes with the Label printer and replaces the
    // manual source of Office.
    EXPECT_EQ(CurrentChoice(), (DeviceChoice{"Label", device::kPaperA4, 260, device::kPortrait}));
    // The main dialog reads everything again from the device, so the longer stored driver name
    // gives way to the plain printer name.
    EXPECT_EQ(Child<QLabel>(*form, "lbl_DriverName")->text(), "Label");
    EXPECT_EQ(Child<QComboBox>(*form, "cmb_papers")->currentText(), "A4");
    EXPECT_EQ(Child<QComboBox>(*form, "cmb_bins")->currentText(), "标签卷");
    EXPECT_TRUE(Checked(*form, "rb_portrait"));
    // The record has the new driver name at once, without a call to CopyControlsToRecord.
    EXPECT_EQ(form->WorkingRecord().DriverName, "Label");
}

}  // namespace
}  // namespace qrp::setup_test
