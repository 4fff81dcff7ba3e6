// The columns tab of the page setup dialog: one item per child of the
// column band, the sort list, toggling by mouse and keyboard, select all
// and unselect all, and the check that keeps at least one column.
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include "gui/project_fonts.h"
#include "gui/setup/columns_tab.h"
#include "setup_support.h"

namespace qrp::setup_test {
namespace {

using config::TPrintConfig;

// A null field leaves SortFields empty, so the direction is then ignored. Valid marks the record
// as one that was read, which keeps its own values from being replaced by the device's.
TPrintConfig SortedBy(const char *field, const char *direction) {
    TPrintConfig r;
    r.Valid = true;
    if (field)
        r.SortFields = {{field, direction}};
    return r;
}

class ColumnsTab : public ::testing::Test {
  protected:
    void SetUp() override {
        UseScriptedPrinters();
        list = scratch.Copy("list.xml");
    }
    // The printer device is shared by the whole process, so the scripted printers must be dropped
    // before another test uses it.
    void TearDown() override { device::PrinterDevice::ResetFromEnvironment(); }

    // Settings and columns are loaded before the tab is chosen, because a request for tab 1 falls
    // back to tab 0 when no columns are there to show.
    std::unique_ptr<TRsSetupForm> Open(const TPrintConfig &record) {
        auto form = std::make_unique<TRsSetupForm>();
        form->LoadSettings(record, 1);
        form->LoadColumns(list);
        form->OpenOnTab(1);
        ShowActive(*form);
        return form;
    }

    Scratch scratch;
    std::string list;
};

QStringList Items(QWidget &form) {
    auto *list = Child<QListWidget>(form, "ColumnList");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// One digit per item in list order, '1' for checked. "11010110110" therefore hides rows 2, 4, 7
// and 10, counted from 0.
std::string Checks(QWidget &form) {
    auto *list = Child<QListWidget>(form, "ColumnList");
    std::string checks;
    for (int i = 0; i < list->count(); ++i)
        checks += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return checks;
}

// The point is in viewport coordinates, as visualItemRect gives them, so clicks must be sent to
// list.viewport() and not to the list itself. Six pixels from the left edge lies on the check box,
// twenty from the right edge lies clear of it. The row must exist.
QPoint ItemPoint(QListWidget &list, int row, bool on_check_box) {
    const QRect r = list.visualItemRect(list.item(row));
    return on_check_box ? QPoint(r.left() + 6, r.center().y())
                        : QPoint(r.right() - 20, r.center().y());
}

// The band has eleven children. The sort list drops the comment and 说明, which has no field, and
// adds the placeholder in front, which makes ten entries. Columns that are unchecked, such as 单位
// and 备注, can still be sorted by.
TEST_F(ColumnsTab, ListsEveryChildAndTheColumnsThatSort) {
    auto form = Open(SortedBy(nullptr, nullptr));
    // The comment keeps its place as an empty, unchecked item.
    EXPECT_EQ(Items(*form), QStringList({"编号", "名称", "说明", "金额", "", "单价", "数量", "单位",
                                         "金额", "日期", "备注"}));
    EXPECT_EQ(Checks(*form), "11010110110");
    auto *sort = Child<QComboBox>(*form, "cbbSortColumn");
    QStringList sorts;
    for (int i = 0; i < sort->count(); ++i)
        sorts << sort->itemText(i);
    // The column without a field cannot sort.
    EXPECT_EQ(sorts, QStringList({"—请选择—", "编号", "名称", "金额", "单价", "数量", "单位",
                                  "金额", "日期", "备注"}));
    EXPECT_EQ(sort->currentIndex(), 0);
    EXPECT_TRUE(Child<QRadioButton>(*form, "rbAsc")->isChecked());
    auto *list = Child<QListWidget>(*form, "ColumnList");
    EXPECT_EQ(list->font().families(), gui::ProjectFont("宋体", 13).families());
    EXPECT_EQ(list->font().pixelSize(), 13);
    EXPECT_EQ(list->frameShape(), QFrame::NoFrame);
}

// The stored field is matched without regard to case, and the entry is then found by its title.
// TOTAL is the second 金额, at index 7, but the first entry with that title is at 3, so 3 is
// selected. An unknown field falls back to the placeholder, yet its direction "1" still checks the
// descending button.
TEST_F(ColumnsTab, TheStoredSortChoosesItsColumn) {
    const struct {
        const char *what;
        const char *field;
        const char *direction;
        int index;
        bool descending;
    } cases[] = {
        {"no sort", nullptr, nullptr, 0, false},
        {"a field in other letter case, descending", "amount", "1", 3, true},
        {"a field whose title an earlier column has", "TOTAL", "0", 3, false},
        {"a field that is no column", "MISSING", "1", 0, true},
        {"the last column", "NOTE", "0", 9, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto form = Open(SortedBy(c.field, c.direction));
        EXPECT_EQ(Child<QComboBox>(*form, "cbbSortColumn")->currentIndex(), c.index);
        EXPECT_EQ(Child<QRadioButton>(*form, "rbDesc")->isChecked(), c.descending);
    }
}

// The way back from the combo box to a field name. Entries 3 and 7 both read 金额 and the choice is
// made by text, so picking entry 7 yields AMOUNT, the field of the first one. The placeholder
// yields no selection at all, whatever the direction.
TEST_F(ColumnsTab, TheSortSelection) {
    const struct {
        const char *what;
        int index;
        bool descending;
        std::optional<settings::SortSelection> expected;
    } cases[] = {
        {"the placeholder", 0, false, std::nullopt},
        {"a column ascending", 2, false, settings::SortSelection{"NAME", false, true}},
        {"two columns of one title: the first", 7, true,
         settings::SortSelection{"AMOUNT", true, true}},
        {"the last column descending", 9, true, settings::SortSelection{"NOTE", true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto form = Open(SortedBy(nullptr, nullptr));
        ChooseInCombo(*form, "cbbSortColumn",
                      Child<QComboBox>(*form, "cbbSortColumn")->itemText(c.index));
        ClickButton(*form, c.descending ? "rbDesc" : "rbAsc");
        const auto got = form->SortSelection();
        // This has to be an assertion that stops the test, since the block below reads both
        // optionals once got holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->FieldName, c.expected->FieldName);
            EXPECT_EQ(got->Descending, c.expected->Descending);
            EXPECT_TRUE(got->Resolved);
        }
    }
}

// A click on an item's text or on its check box toggles it once; Space
// toggles the current item; the arrow keys only move.
TEST_F(ColumnsTab, TogglingByMouseAndKeyboard) {
    auto form = Open(SortedBy(nullptr, nullptr));
    auto *list = Child<QListWidget>(*form, "ColumnList");
    // Row 0 starts checked, so one toggle turns the leading 1 into 0. A click handled twice would
    // leave the string as it was.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemPoint(*list, 0, false));
    EXPECT_EQ(Checks(*form), "01010110110");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemPoint(*list, 2, true));
    EXPECT_EQ(Checks(*form), "01110110110");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemPoint(*list, 2, true));
    EXPECT_EQ(Checks(*form), "01010110110");

    list->setFocus();
    // The clicks above moved the current row, so it is set back before the arrow keys are counted:
    // down, down, up from row 0 ends on row 1.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(Checks(*form), "01010110110");
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(Checks(*form), "00010110110");
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(Checks(*form), "01010110110");
    // The text the tab reports has the same form as Checks: one digit per child, the comment's
    // place included.
    EXPECT_EQ(form->ColumnsTab().VisibilityText(), "01010110110");
}

// Both buttons act on all eleven items, the empty one of the comment too.
TEST_F(ColumnsTab, SelectAllAndUnselectAll) {
    auto form = Open(SortedBy(nullptr, nullptr));
    ClickButton(*form, "btnSelAll");
    EXPECT_EQ(Checks(*form), "11111111111");
    ClickButton(*form, "btnUnSelAll");
    EXPECT_EQ(Checks(*form), "00000000000");
}

TEST_F(ColumnsTab, OkNeedsOneColumnToShow) {
    auto form = Open(SortedBy(nullptr, nullptr));
    ClickButton(*form, "btnUnSelAll");
    SeenMessage seen;
    // The answer must be arranged before the click, because the message box is modal and the click
    // does not return until it is closed.
    AnswerNextMessageBox(seen);
    ClickButton(*form, "Btn_OK");
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.caption, "提示");
    EXPECT_EQ(seen.text, "请至少选择一个可以显示的列！");
    EXPECT_EQ(seen.buttons, QStringList{"确定"});
    // A result of 0 is also what a rejected dialog has, so it is the visible window that proves
    // the dialog stayed open.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->result(), 0);

    ClickButton(*form, "btnSelAll");
    ClickButton(*form, "Btn_OK");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

}  // namespace
}  // namespace qrp::setup_test
