/*
 * Shows a report's columns with check boxes and a sort list, and turns the user's choices back
 * into data. LoadColumns fills both lists from the configuration; VisibilityText reduces the check
 * marks to digits, which CheckBeforeOk tests and SaveColumns writes back. The sort choice takes
 * another path: SetSortChoice must run before LoadColumns, which looks the remembered field up,
 * and SortSelection hands the result to the caller without saving it.
 */
#include "gui/setup/columns_tab.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include "config/column_edits.h"
#include "gui/modal_windows.h"
#include "gui/project_fonts.h"
#include "gui/slot_guard.h"
#include "host/strings.h"

namespace qrp::gui::setup {

namespace {

// Stands at index 0 of the sort list, which SortSelection reads as no sort chosen.
constexpr const char *kPlaceholder = "—请选择—";

QString Q(const std::string &text) {
    return QString::fromStdString(text);
}

void SetAllChecked(QListWidget &list, bool checked) {
    for (int i = 0; i < list.count(); ++i)
        list.item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void Toggle(QListWidgetItem &item) {
    item.setCheckState(item.checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

}  // namespace

// The widget pointers are borrowed: each widget is deleted by its Qt parent, so freeing this
// struct deletes none of them.
struct TRsColumnsTab::Controls {
    QGroupBox *GroupBox8 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QListWidget *ColumnList = nullptr;
    QPushButton *btnSelAll = nullptr;
    QPushButton *btnUnSelAll = nullptr;
    QGroupBox *grp1 = nullptr;
    QComboBox *cbbSortColumn = nullptr;
    QGroupBox *grp2 = nullptr;
    QRadioButton *rbAsc = nullptr;
    QRadioButton *rbDesc = nullptr;

    // field name = title, for the columns that name a field.
    host::StringList column_map;
    // Kept from SetSortChoice until LoadColumns can match it against the columns; empty means that
    // nothing is preselected.
    std::string sort_field;
    bool sort_descending = false;
};

TRsColumnsTab::TRsColumnsTab(QWidget *parent) : QWidget(parent), ui_(std::make_unique<Controls>()) {
    Controls &c = *ui_;
    // Positions are pixels within the parent. No layout manager is involved, so a control added
    // here needs a rectangle that fits among the others.
    auto named = [](QWidget *w, const char *name, int x, int y, int width, int height) {
        w->setObjectName(name);
        w->setGeometry(x, y, width, height);
        return w;
    };

    c.GroupBox8 = new QGroupBox(QStringLiteral(" 当前报表可以显示的列"), this);
    named(c.GroupBox8, "GroupBox8", 3, 3, 412, 294);
    c.ScrollBox1 = new QScrollArea(c.GroupBox8);
    named(c.ScrollBox1, "ScrollBox1", 25, 36, 286, 245);
    c.ScrollBox1->setBackgroundRole(QPalette::Base);
    // One palette serves the scroll area, its content and the list, so the three show the same
    // white whatever the desktop theme says.
    QPalette white = c.ScrollBox1->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    c.ScrollBox1->setPalette(white);
    c.ScrollBox1->setAutoFillBackground(true);
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(white);
    // Two pixels less each way than the scroll area (286 by 245), which leaves room for a one
    // pixel frame on each side.
    content->setFixedSize(284, 243);
    c.ScrollBox1->setWidget(content);

    c.ColumnList = new QListWidget(content);
    named(c.ColumnList, "ColumnList", 8, 7, 273, 218);
    c.ColumnList->setFrameShape(QFrame::NoFrame);
    c.ColumnList->setFont(ProjectFont("宋体", 13));
    // Holds because LoadColumns gives each item the same height hint; items of differing heights
    // would be laid out wrongly.
    c.ColumnList->setUniformItemSizes(true);
    c.ColumnList->setPalette(white);
    // Lets eventFilter see the Space key before the list handles it.
    c.ColumnList->installEventFilter(this);
    connect(c.ColumnList, &QListWidget::clicked, this,
            [this](const QModelIndex &index) { ColumnListClick(index); });

    c.btnSelAll = new QPushButton(QStringLiteral("全部选择"), c.GroupBox8);
    named(c.btnSelAll, "btnSelAll", 322, 225, 75, 25);
    c.btnUnSelAll = new QPushButton(QStringLiteral("全部取消"), c.GroupBox8);
    named(c.btnUnSelAll, "btnUnSelAll", 322, 257, 75, 25);
    // Push buttons in a dialog are automatic defaults otherwise, and Enter could then press one of
    // these.
    for (QPushButton *b : {c.btnSelAll, c.btnUnSelAll})
        b->setAutoDefault(false);
    connect(c.btnSelAll, &QPushButton::clicked, this, [this] { btnSelAllClick(); });
    connect(c.btnUnSelAll, &QPushButton::clicked, this, [this] { btnUnSelAllClick(); });

    c.grp1 = new QGroupBox(QStringLiteral("设置报表排序列"), this);
    named(c.grp1, "grp1", 3, 308, 222, 49);
    c.cbbSortColumn = new QComboBox(c.grp1);
    named(c.cbbSortColumn, "cbbSortColumn", 11, 19, 199, 22);

    c.grp2 = new QGroupBox(QStringLiteral("排序"), this);
    named(c.grp2, "grp2", 256, 308, 160, 49);
    c.rbAsc = new QRadioButton(QStringLiteral("升序"), c.grp2);
    named(c.rbAsc, "rbAsc", 16, 21, 60, 18);
    c.rbDesc = new QRadioButton(QStringLiteral("降序"), c.grp2);
    named(c.rbDesc, "rbDesc", 88, 21, 60, 18);
    c.rbAsc->setChecked(true);
}

// Defined here, where Controls is a complete type, because unique_ptr needs that to delete it.
TRsColumnsTab::~TRsColumnsTab() = default;

// The direction shows at once, but the field is only remembered: the sort list may still be empty.
// Called after LoadColumns, this would leave the selected column as it was until the next load.
void TRsColumnsTab::SetSortChoice(const std::string &field_name, bool descending) {
    ui_->sort_field = field_name;
    ui_->sort_descending = descending;
    (descending ? ui_->rbDesc : ui_->rbAsc)->setChecked(true);
}

bool TRsColumnsTab::LoadColumns(const std::string &config_file) {
    Controls &c = *ui_;
    // Both lists and the map are emptied first, so a failed read leaves no columns of an earlier
    // file behind.
    c.ColumnList->clear();
    c.cbbSortColumn->clear();
    c.column_map.Clear();
    host::StringList list;
    std::string msg;
    if (!config::GetConfigFieldList(config_file, list, c.column_map, msg)) {
        c.column_map.Clear();
        return false;
    }
    for (int i = 0; i < list.Count(); ++i) {
        // The first character of a line is the flag and the rest is the title: "1Amount" gives a
        // checked item "Amount", "0Amount" an unchecked one. An empty line gives an unchecked item
        // without text.
        const std::string &line = list[i];
        auto *item = new QListWidgetItem(Q(line.empty() ? line : line.substr(1)), c.ColumnList);
        // The list toggles items itself (a click anywhere on an item, or
        // Space), so the check box is not the view's to toggle.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(line.compare(0, 1, "1") == 0 ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(0, 13));
    }

    // The placeholder shifts the list by one: entry i of column_map is item i + 1 here.
    c.cbbSortColumn->addItem(QString::fromUtf8(kPlaceholder));
    for (int i = 0; i < c.column_map.Count(); ++i)
        c.cbbSortColumn->addItem(Q(std::string(c.column_map.ValueFromIndex(i))));

    c.cbbSortColumn->setCurrentIndex(0);
    // The remembered field is matched to a column by name, ignoring case, and that column's title
    // is then looked up in the list from item 1, past the placeholder. When two columns share a
    // title, the first item with it is selected. A field that matches nothing leaves the
    // placeholder selected.
    const QString wanted_field = Q(c.sort_field);
    for (int i = 0; i < c.column_map.Count() && !c.sort_field.empty(); ++i) {
        if (Q(std::string(c.column_map.Name(i))).compare(wanted_field, Qt::CaseInsensitive) != 0)
            continue;
        const QString title = Q(std::string(c.column_map.ValueFromIndex(i)));
        for (int j = 1; j < c.cbbSortColumn->count(); ++j) {
            if (c.cbbSortColumn->itemText(j).compare(title, Qt::CaseInsensitive) == 0) {
                c.cbbSortColumn->setCurrentIndex(j);
                break;
            }
        }
        break;
    }
    return true;
}

bool TRsColumnsTab::HasColumns() const {
    return ui_->ColumnList->count() > 0;
}

std::optional<settings::SortSelection> TRsColumnsTab::SortSelection() const {
    const Controls &c = *ui_;
    // Covers both the placeholder (0) and a list that was never filled (-1).
    if (c.cbbSortColumn->currentIndex() < 1)
        return std::nullopt;
    // The title is turned back into a field name by the first exact match in column_map, so of two
    // columns with the same title the earlier one is meant. Resolved stays false when no entry
    // matches, which tells the caller that no field name was found.
    const std::string shown = c.cbbSortColumn->currentText().toStdString();
    settings::SortSelection selection;
    selection.Descending = !c.rbAsc->isChecked();
    selection.Resolved = false;
    for (int i = 0; i < c.column_map.Count(); ++i) {
        if (c.column_map.ValueFromIndex(i) == shown) {
            selection.FieldName = std::string(c.column_map.Name(i));
            selection.Resolved = true;
            break;
        }
    }
    return selection;
}

// Three columns with the middle one unchecked give "101". Position is the only link between a
// digit and its column, so the items must stay in the order LoadColumns added them.
std::string TRsColumnsTab::VisibilityText() const {
    std::string text;
    for (int i = 0; i < ui_->ColumnList->count(); ++i)
        text += ui_->ColumnList->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return text;
}

bool TRsColumnsTab::CheckBeforeOk() {
    const std::string text = VisibilityText();
    // An empty text means the report offers no columns, so there is nothing to insist on and OK
    // may go ahead.
    if (text.empty() || text.find('1') != std::string::npos)
        return true;
    ShowMessage(window(), QMessageBox::Information, QStringLiteral("提示"),
                QStringLiteral("请至少选择一个可以显示的列！"), QMessageBox::Ok,
                "NoVisibleColumnMessage");
    return false;
}

bool TRsColumnsTab::SaveColumns(const std::string &config_file, std::string &msg) const {
    const std::string text = VisibilityText();
    // Without items the file is left alone and the call counts as a success, so reports that have
    // no columns can still be confirmed.
    if (text.empty())
        return true;
    return config::SetConfigFieldList(config_file, text, msg);
}

void TRsColumnsTab::btnSelAllClick() {
    Guarded([&] { SetAllChecked(*ui_->ColumnList, true); });
}

void TRsColumnsTab::btnUnSelAllClick() {
    Guarded([&] { SetAllChecked(*ui_->ColumnList, false); });
}

// A click on an item, its check box or its text, toggles it once.
void TRsColumnsTab::ColumnListClick(const QModelIndex &index) {
    Guarded([&] {
        if (QListWidgetItem *item = ui_->ColumnList->item(index.row()))
            Toggle(*item);
    });
}

// Space toggles the current item; the arrow keys only move.
bool TRsColumnsTab::eventFilter(QObject *watched, QEvent *event) {
    // The type is tested before the cast, which is valid for key events only. Other keys fall
    // through to the list, so the arrows still move the current item.
    if (watched == ui_->ColumnList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        Guarded([&] {
            if (QListWidgetItem *item = ui_->ColumnList->currentItem())
                Toggle(*item);
        });
        // Reports the key as handled even when no item is current, so the list does not act on the
        // same press as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qrp::gui::setup
