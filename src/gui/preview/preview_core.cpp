/*
 * Drives the preview of a report job: it takes the generated page stream out of the job, hands the
 * opened pages to the page view and the thumbnail strip, which share them, and offers paging,
 * zoom, search, printing, export and page setup on them. Page, zoom and page count are read from
 * the page view, and the commands call RefreshActions after changing them so that the buttons
 * follow. Keys and wheel turns of the child widgets pass through the event filter first. Changed
 * page settings go into the job, which is then run again, and TakeRegeneratedPages loads the
 * result.
 */
#include "gui/preview/preview_core.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/convert.h"
#include "gui/modal_windows.h"
#include "gui/preview/tool_icons.h"
#include "gui/project_fonts.h"
#include "gui/slot_guard.h"
#include "job/errors.h"
#include "job/export_target.h"
#include "job/print_settings.h"
#include "job/printer_target.h"
#include "job/report_job.h"
#include "job/windows.h"

namespace qrp::gui {

namespace {

const QString kPrintError = QStringLiteral("打印时发生错误，请检查打印机！");
const QString kNothingToPrint = QStringLiteral("打印范围内没有可打印的页面！");
// FormKeyPress swallows a character that is not in this list, apart from Tab, Escape and x, which
// it tests earlier. Digits, the dot, Enter and Backspace are listed so that they get past that
// test and reach the box being edited.
constexpr char kCommandCharacters[] = "eEbBwWfFnNpP+-=01234567890.\r\b";

// The previews that exist, to find the one that shows a job.
std::vector<TRsPreviewCore *> &LivePreviews() {
    // The pointers own nothing: the constructor adds a preview and the destructor takes it out, so
    // the list must not be used to delete one. Being local to the function, the vector is built at
    // the first call, whatever the order of static initialisation.
    static std::vector<TRsPreviewCore *> previews;
    return previews;
}

QString Utf8(const std::string &text) {
    return QString::fromStdString(text);
}

// A panel of the tool bar: fixed width, its controls in a row.
QWidget *ToolPanel(const char *name, int width) {
    auto *panel = new QWidget;
    panel->setObjectName(name);
    panel->setFixedWidth(width);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    return panel;
}

QLineEdit *Box(const char *name, int width, int maxLength, const QString &text,
               const QString &pattern) {
    auto *box = new QLineEdit(text);
    box->setObjectName(name);
    box->setFixedWidth(width);
    box->setMaxLength(maxLength);
    // The validator belongs to the box and is deleted with it. Both patterns used here accept an
    // empty text: QLineEdit emits editingFinished only for acceptable input, and the exit handlers
    // rely on that signal to put "1" into an emptied box.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), box));
    return box;
}

}  // namespace

TRsPreviewCore::TRsPreviewCore(QWidget *parent) : QWidget(parent) {
    setObjectName("TRsPreviewCore");
    setFont(ProjectFont("Microsoft Sans Serif", 12));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new QWidget;
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(32);
    auto *panelRow = new QHBoxLayout(Panel1);
    panelRow->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar;
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(17, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setMovable(false);
    panelRow->addWidget(ToolBar1);
    column->addWidget(Panel1);

    // The find bar under the tool bar, hidden until asked for.
    FindBar = new QWidget;
    FindBar->setObjectName("FindBar");
    FindBar->hide();
    column->addWidget(FindBar);

    // The page view, and the strip of thumbnails beside it when asked for.
    auto *pageArea = new QWidget;
    pageArea->setObjectName("PageArea");
    auto *pageRow = new QHBoxLayout(pageArea);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    Thumbnails = new ThumbnailStrip;
    Thumbnails->hide();
    pageRow->addWidget(Thumbnails);
    ScrollBox1 = new PageView;
    ScrollBox1->setObjectName("ScrollBox1");
    pageRow->addWidget(ScrollBox1, 1);
    column->addWidget(pageArea, 1);

    StatusBar1 = new QStatusBar;
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    StatusText = new QLabel;
    StatusText->setObjectName("StatusText");
    StatusBar1->addWidget(StatusText, 1);
    column->addWidget(StatusBar1);

    // BuildTools makes the boxes that the connections below name, and BuildAdditions fills FindBar
    // and connects ScrollBox1 and Thumbnails, so both have to run after those widgets exist and
    // before the connections.
    BuildTools();
    BuildAdditions();

    connect(ScrollBox1, &PageView::PageChanged, this,
            [this] { Guarded([this] { NDRPreviewPageChange(); }); });
    connect(ScrollBox1, &PageView::ZoomChanged, this,
            [this] { Guarded([this] { NDRPreviewZoomChange(); }); });
    connect(edt_page, &QLineEdit::editingFinished, this,
            [this] { Guarded([this] { edt_pageExit(); }); });
    connect(edt_copies, &QLineEdit::editingFinished, this,
            [this] { Guarded([this] { edt_copiesExit(); }); });

    // Set after the connections, so that a ZoomChanged it causes reaches NDRPreviewZoomChange,
    // which is what writes the zoom box.
    ScrollBox1->SetZoomFactor(100);
    Watch(this);
    // The search goes through the whole widget tree built so far, which is why it stands at the
    // end of the construction. Widgets added afterwards are picked up by the ChildAdded branch of
    // eventFilter.
    for (QWidget *child : findChildren<QWidget *>())
        Watch(child);
    LivePreviews().push_back(this);
}

TRsPreviewCore::~TRsPreviewCore() {
    auto &live = LivePreviews();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

TRsPreviewCore *TRsPreviewCore::ShowingJob(const job::TRvReport *job) {
    for (TRsPreviewCore *preview : LivePreviews()) {
        // The test for a null job matters: a preview whose job_ is null would otherwise count as
        // the one showing "no job".
        if (job && preview->job_ == job)
            return preview;
    }
    return nullptr;
}

// Makes an action owned by the preview. A negative icon index, as actnFile_Print passes, leaves
// the action without an icon. The addAction call does two things: it lets the shortcuts work
// without a visible button, and it puts the action into actions(), the list ActionKey searches.
QAction *TRsPreviewCore::MakeAction(const char *name, const QString &text, const QString &hint,
                                    int icon, const QList<QKeySequence> &keys) {
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    if (icon >= 0)
        action->setIcon(ToolIcon(ToolIconIndex(icon)));
    action->setShortcuts(keys);
    // The embedded preview lives in the host's window: its keys must not
    // reach beyond the preview.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
}

void TRsPreviewCore::BuildTools() {
    using K = QKeySequence;
    actnFile_Print =
        MakeAction("actnFile_Print", "打印(&P)...", "打印报表", -1, {K(Qt::ALT | Qt::Key_P)});
    actnFile_Options = MakeAction("actnFile_Options", "页面设置", "页面设置", kIconPageSetup,
                                  {K(Qt::ALT | Qt::Key_O)});
    actnFile_Custom = MakeAction("actnFile_Custom", "用户自定义显示列", "用户自定义显示列",
                                 kIconColumns, {K(Qt::ALT | Qt::Key_T)});
    actnPage_First =
        MakeAction("actnPage_First", "第一页", "第一页", kIconFirst, {K(Qt::ALT | Qt::Key_Home)});
    actnPage_Previous = MakeAction("actnPage_Previous", "上一页", "上一页", kIconPrevious,
                                   {K(Qt::ALT | Qt::Key_PageUp)});
    actnPage_Next =
        MakeAction("actnPage_Next", "下一页", "下一页", kIconNext, {K(Qt::ALT | Qt::Key_PageDown)});
    actnPage_Last =
        MakeAction("actnPage_Last", "最后一页", "最后一页", kIconLast, {K(Qt::ALT | Qt::Key_End)});
    // Alt+- zooms out and Alt++ (or Alt+=, the same key unshifted) zooms in,
    // as the hints "(-)" and "(+)" say.
    actnZoom_out = MakeAction("actnZoom_out", "查看缩小", "查看缩小(-)", kIconZoomOut,
                              {K(Qt::ALT | Qt::Key_Minus)});
    actnZoom_In = MakeAction("actnZoom_In", "查看放大", "查看放大(+)", kIconZoomIn,
                             {K(Qt::ALT | Qt::Key_Plus), K(Qt::ALT | Qt::Key_Equal)});
    actnZoom_PageWidth = MakeAction("actnZoom_PageWidth", "调整至页宽", "调整至页宽",
                                    kIconPageWidth, {K(Qt::ALT | Qt::Key_W)});
    actnZoom_Page = MakeAction("actnZoom_Page", "调整至整页", "调整至整页", kIconWholePage,
                               {K(Qt::ALT | Qt::Key_F)});
    actnFile_Exit = MakeAction("actnFile_Exit", "关闭(&C)", "关闭打印预览", kIconClose,
                               {K(Qt::ALT | Qt::Key_C)});

    // Each command runs inside Guarded because commands can throw, for example job::JobError, and
    // an exception must not leave a slot called by Qt's event loop.
    const auto bind = [this](QAction *action, void (TRsPreviewCore::*slot)()) {
        connect(action, &QAction::triggered, this,
                [this, slot] { Guarded([this, slot] { (this->*slot)(); }); });
    };
    bind(actnFile_Print, &TRsPreviewCore::actnFile_PrintExecute);
    bind(actnFile_Options, &TRsPreviewCore::actnFile_OptionsExecute);
    bind(actnFile_Custom, &TRsPreviewCore::actnFile_CustomExecute);
    bind(actnPage_First, &TRsPreviewCore::actnPage_FirstExecute);
    bind(actnPage_Previous, &TRsPreviewCore::actnPage_PreviousExecute);
    bind(actnPage_Next, &TRsPreviewCore::actnPage_NextExecute);
    bind(actnPage_Last, &TRsPreviewCore::actnPage_LastExecute);
    bind(actnZoom_out, &TRsPreviewCore::actnZoom_OutExecute);
    bind(actnZoom_In, &TRsPreviewCore::actnZoom_InExecute);
    bind(actnZoom_PageWidth, &TRsPreviewCore::actnZoom_PageWidthExecute);
    bind(actnZoom_Page, &TRsPreviewCore::actnZoom_PageExecute);
    bind(actnFile_Exit, &TRsPreviewCore::actnFile_ExitExecute);

    const auto textButton = [this](QAction *action, int width) {
        auto *button = new QToolButton;
        // As the button's default action, the action also passes on its text and enabled state, so
        // RefreshActions has to deal with actions only.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setFixedWidth(width);
        button->setObjectName(QString("btn_") + action->objectName());
        ToolBar1->addWidget(button);
    };

    textButton(actnFile_Print, 85);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actnFile_Options);
    ToolBar1->addAction(actnFile_Custom);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actnPage_First);
    ToolBar1->addAction(actnPage_Previous);

    QWidget *pagePanel = ToolPanel("panelPage", 136);
    auto *pageLabel = new QLabel("页面(&A)");
    pageLabel->setObjectName("lbl_PageCaption");
    // Four digits at most, with zero and numbers beyond the report allowed while typing: GotoPage
    // clamps them when edt_pageExit hands the number over.
    edt_page = Box("edt_page", 30, 4, "1", "[0-9]{0,4}");
    pageLabel->setBuddy(edt_page);
    lbl_Page = new QLabel("共 300页");
    lbl_Page->setObjectName("lbl_Page");
    pagePanel->layout()->addWidget(pageLabel);
    pagePanel->layout()->addWidget(edt_page);
    pagePanel->layout()->addWidget(lbl_Page);
    static_cast<QHBoxLayout *>(pagePanel->layout())->addStretch(1);
    ToolBar1->addWidget(pagePanel);

    ToolBar1->addAction(actnPage_Next);
    ToolBar1->addAction(actnPage_Last);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actnZoom_out);
    ToolBar1->addAction(actnZoom_In);

    QWidget *zoomPanel = ToolPanel("panelZoom", 67);
    cmb_zoom = new QLineEdit;
    cmb_zoom->setObjectName("cmb_zoom");
    cmb_zoom->setFixedWidth(49);
    cmb_zoom->setMaxLength(10);
    // The box only displays the zoom; NDRPreviewZoomChange fills it and no input is read from it.
    cmb_zoom->setEnabled(false);
    zoomPanel->layout()->addWidget(cmb_zoom);
    zoomPanel->layout()->addWidget(new QLabel("%"));
    ToolBar1->addWidget(zoomPanel);

    ToolBar1->addAction(actnZoom_PageWidth);
    ToolBar1->addAction(actnZoom_Page);
    ToolBar1->addSeparator();

    panelCopies = ToolPanel("panelCopies", 108);
    auto *copiesLabel = new QLabel("打印份数(&S)");
    copiesLabel->setObjectName("lbl_Copies");
    edt_copies = Box("edt_copies", 30, 3, "1", "([1-9][0-9]{0,2})?");
    copiesLabel->setBuddy(edt_copies);
    panelCopies->layout()->addWidget(copiesLabel);
    panelCopies->layout()->addWidget(edt_copies);
    ToolBar1->addWidget(panelCopies);
    ToolBar1->addSeparator();

    textButton(actnFile_Exit, 54);

    // The tool buttons of the actions carry their names too, for a reader
    // of the widget tree (and the tests).
    for (QAction *action : ToolBar1->actions()) {
        // Text buttons already have their name, and separators and panels come from actions
        // without one, so this names just the buttons the tool bar made itself. The button of
        // actnZoom_In becomes btn_actnZoom_In.
        if (QWidget *button = ToolBar1->widgetForAction(action);
            button && button->objectName().isEmpty() && !action->objectName().isEmpty())
            button->setObjectName("btn_" + action->objectName());
    }
}

void TRsPreviewCore::Watch(QWidget *widget) {
    widget->installEventFilter(this);
}

void TRsPreviewCore::SetColumnsAllowed(bool allowed) {
    // Kept in a field because RefreshActions sets the state of this action again each time;
    // setting it on the action alone would last only until the next refresh.
    columnsAllowed_ = allowed;
    actnFile_Custom->setEnabled(allowed);
}

void TRsPreviewCore::SetCopiesAllowed(bool allowed) {
    // RefreshActions leaves these two widgets alone, so no field is needed here. A disabled box
    // still counts: CopiesValue goes on reading it, and LoadSnapshot goes on filling it.
    panelCopies->setEnabled(allowed);
    edt_copies->setEnabled(allowed);
}

void TRsPreviewCore::LoadSnapshot() {
    // Throws instead of returning a result, so callers either run it inside a guard or pass the
    // error on. Up to SetPages the view is untouched, and a failure leaves the pages shown before
    // in place.
    if (!job_ || !job_->Writer || !job_->Writer->Stream)
        throw job::JobError("没有生成的页面");
    pack::TRvNDRWriter &writer = *job_->Writer;
    QString error;
    std::shared_ptr<PreviewPages> pages =
        PreviewPages::Open(std::move(*writer.Stream), writer.ScaleX, writer.ScaleY, &error);
    // The stream is used up whether or not the pages could be opened. Clearing it before the error
    // check gives the moved-from object a known, empty state on both paths, so the same stream
    // cannot be loaded twice.
    writer.Stream->clear();
    if (!pages)
        throw job::JobError(error.toStdString());
    // The view gets a copy of the shared pointer and the strip the original, so both work on one
    // PreviewPages. The view comes first because ShowCurrent below asks it for the page it now
    // shows.
    ScrollBox1->SetPages(pages);
    Thumbnails->SetPages(std::move(pages));
    Thumbnails->ShowCurrent(ScrollBox1->CurrentPage());
    // A hit in the pages shown before is no hit in these.
    found_.reset();
    ScrollBox1->SetMarks(0, {});
    // The clamp keeps the number within what the box accepts, three digits from 1: a stored 0
    // becomes 1 and 1200 becomes 999. Without a valid record the text in the box stays.
    if (job_->PrintConfig.Valid)
        edt_copies->setText(QString::number(std::clamp(job_->PrintConfig.Copies, 1, 999)));
    RefreshActions();
}

void TRsPreviewCore::TakeRegeneratedPages() {
    // The pages shown so far go when the new ones are read; a stream that
    // cannot be read leaves them on screen (and raises to the job).
    LoadSnapshot();
    ScrollBox1->SetZoomFactor(100);
    // LoadSnapshot has refreshed the actions already, but at the old zoom. Coming from 200
    // percent, zooming in would stay disabled without this second call after the return to 100.
    RefreshActions();
}

// Derives the enabled states from the view, so it has to run after a page or zoom change, not
// before. On page 1 of 3 the first and previous commands are off, next and last are on. Without
// pages both numbers are 0, and 0 > 1 and 0 < 0 switch the four page commands off.
void TRsPreviewCore::RefreshActions() {
    const int page = ScrollBox1->CurrentPage();
    const int count = ScrollBox1->PageCount();
    const double zoom = ScrollBox1->ZoomFactor();
    actnFile_Print->setEnabled(true);
    actnFile_Options->setEnabled(true);
    actnFile_Custom->setEnabled(columnsAllowed_);
    actnPage_First->setEnabled(page > 1);
    actnPage_Previous->setEnabled(page > 1);
    actnPage_Next->setEnabled(page < count);
    actnPage_Last->setEnabled(page < count);
    actnZoom_out->setEnabled(zoom > PageView::kMinZoom);
    actnZoom_In->setEnabled(zoom < PageView::kMaxZoom);
    actnZoom_PageWidth->setEnabled(true);
    actnZoom_Page->setEnabled(true);
    actnFile_Exit->setEnabled(true);
}

void TRsPreviewCore::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    RefreshActions();
}

int TRsPreviewCore::CopiesValue() const {
    bool ok = false;
    const int copies = edt_copies->text().trimmed().toInt(&ok);
    // An empty text, one that is no number and a zero all count as one copy, so printing and the
    // page setup get a value from 1 to 999 even while the box is half edited.
    return ok && copies >= 1 ? std::min(copies, 999) : 1;
}

// ---- page and zoom events

void TRsPreviewCore::NDRPreviewPageChange() {
    const int page = ScrollBox1->CurrentPage();
    const int count = ScrollBox1->PageCount();
    // A hidden strip is not kept up to date; actnThumbnailsExecute brings it to the current page
    // when it is shown.
    if (Thumbnails->isVisible())
        Thumbnails->ShowCurrent(page);
    edt_page->setText(QString::number(page));
    lbl_Page->setText("共 " + QString::number(count) + "页");
    // The width follows the text, so a count with more digits is not cut off; 8 pixels are added
    // as room.
    lbl_Page->setFixedWidth(lbl_Page->fontMetrics().horizontalAdvance(lbl_Page->text()) + 8);
    // The percentage in the status bar is the scale the pages were opened with, not the view's
    // zoom, which stands in cmb_zoom. Without pages it reads 100.
    const double scale = ScrollBox1->Pages() ? ScrollBox1->Pages()->ScaleX() : 100;
    StatusText->setText(" 第 " + QString::number(page) + " 页/总共 " + QString::number(count) +
                        "页        当前缩放: " + Utf8(FloatToStr(scale)) + "%");
}

void TRsPreviewCore::NDRPreviewZoomChange() {
    // Rounds to whole percent for display only, halves upward: 72.5 shows as 73 and 87.4 as 87.
    // The view keeps the exact factor.
    cmb_zoom->setText(QString::number(std::floor(ScrollBox1->ZoomFactor() + 0.5), 'f', 0));
    // The image belongs to the zoom it was drawn at, so it is drawn anew. Before a first page has
    // been drawn there is nothing to replace, and the call is left out.
    if (ScrollBox1->HasPageImage())
        ScrollBox1->RedrawPage();
}

// ---- commands

void TRsPreviewCore::actnPage_FirstExecute() {
    // The handlers of the view's signals update boxes and texts but not the enabled states. That
    // is why this command and the page and zoom commands after it end with RefreshActions.
    ScrollBox1->GotoPage(1);
    RefreshActions();
}

void TRsPreviewCore::actnPage_PreviousExecute() {
    ScrollBox1->PrevPage();
    RefreshActions();
}

void TRsPreviewCore::actnPage_NextExecute() {
    ScrollBox1->NextPage();
    RefreshActions();
}

void TRsPreviewCore::actnPage_LastExecute() {
    ScrollBox1->GotoPage(ScrollBox1->PageCount());
    RefreshActions();
}

void TRsPreviewCore::actnZoom_InExecute() {
    ScrollBox1->ZoomIn();
    RefreshActions();
}

void TRsPreviewCore::actnZoom_OutExecute() {
    ScrollBox1->ZoomOut();
    RefreshActions();
}

void TRsPreviewCore::actnZoom_PageWidthExecute() {
    // The fitting factor can lie outside the zoom range; SetZoomFactor clamps it to 10 to 200, so
    // a very small page may not fill the width.
    ScrollBox1->SetZoomFactor(ScrollBox1->ZoomPageWidthFactor());
    RefreshActions();
}

void TRsPreviewCore::actnZoom_PageExecute() {
    ScrollBox1->SetZoomFactor(ScrollBox1->ZoomPageFactor());
    RefreshActions();
}

void TRsPreviewCore::actnFile_ExitExecute() {
    // The preview does not close itself; the receiver of the signal decides what happens to it.
    emit CloseRequested();
}

// ---- printing

void TRsPreviewCore::Inform(const QString &text) {
    ShowMessage(window(), QMessageBox::NoIcon, "提示", text, QMessageBox::Ok, "PreviewMessage");
}

// Returns false with a text in *error when the range holds no page, and throws when there are no
// pages at all, so the caller has to handle both. The range comes from the job's print record,
// while the number of copies comes from the box.
bool TRsPreviewCore::PrintShownPages(const job::TRvReport &job, QString *error) {
    const std::shared_ptr<PreviewPages> &pages = ScrollBox1->Pages();
    if (!pages)
        throw job::JobError("没有生成的页面");
    const job::TPrintConfig &record = job.PrintConfig;
    job::PageSpan span{1, pages->PageCount()};
    // A record that is not valid, or has range type 0, keeps the whole report. For 8 pages, a
    // range of 5 to 12 is cut to 5 to 8 below, while 9 to 12 becomes 9 to 8 and is refused as
    // empty.
    if (record.Valid && record.RangeType != 0)
        span = job::PageSpan{record.PageFrom, record.PageTo};
    // A range beyond the report prints the pages there are.
    span.first = std::max(span.first, 1);
    span.last = std::min(span.last, pages->PageCount());
    if (span.first > span.last) {
        *error = kNothingToPrint;
        return false;
    }
    // One print job per copy, each of one copy.
    const int copies = CopiesValue();
    // With 3 in the box PrintPages runs three times with a copy count of 1. If a later call
    // throws, the copies sent before it have already gone out.
    for (int copy = 0; copy < copies; ++copy)
        job::PrintPages(pages->Reader(), pages->ScaleX(), pages->ScaleY(), span, 1);
    return true;
}

void TRsPreviewCore::actnFile_PrintExecute() {
    if (!job_)
        return;
    BusyScope busy(*this);
    const job::TPrintConfig record = job_->PrintConfig;
    std::string name = job::CurrentPrinterName();
    // Without a current printer, the one named in the job's print record is checked instead.
    if (name.empty())
        name = record.DriverName;
    std::string msg;
    if (!job::CheckPrinterStatus(name, msg)) {
        Inform(msg.empty() ? kPrintError : Utf8(msg));
        return;
    }
    QString error;
    bool printed = false;
    // The two ways to fail end differently: a false return keeps the text PrintShownPages wrote,
    // such as the one for an empty range, while an exception has its own text replaced by the
    // general printing error.
    Guarded([&] { printed = PrintShownPages(*job_, &error); },
            [&](const char *) { error = kPrintError; });
    if (!printed)
        Inform(error.isEmpty() ? kPrintError : error);
    RefreshActions();
}

// ---- page setup and columns

bool TRsPreviewCore::RunPageSetup(int firstTab) {
    // Returns true only when the dialog was shown, reported success and its record has been stored
    // in the job. The callers run the report again on true and do nothing on false.
    if (!job_ || job_->ConfigFile.empty())
        return false;
    job::Windows *windows = job::InstalledWindows();
    if (!windows)
        return false;
    // The dialog works on copies: nothing it holds belongs to the job, which
    // the host may take away while the dialog is up.
    const std::string settingsFile = job_->SettingsFile;
    const std::string configFile = job_->ConfigFile;
    job::TPrintConfig record = job_->PrintConfig;
    const double scale = ScrollBox1->Pages() ? ScrollBox1->Pages()->ScaleX() : 100;
    const int pageCount = ScrollBox1->PageCount();
    const int copies = CopiesValue();
    std::string msg;
    bool shown = false;
    {
        // The callers hold a BusyScope as well, so the scopes nest. This inner one ends with the
        // block, before the state of the preview is looked at again.
        BusyScope busy(*this);
        shown = windows->ShowPageSetup(settingsFile, configFile, pageCount, copies,
                                       int(std::lround(scale)), record, msg, firstTab);
    }
    // The dialog runs its own event loop, so the preview may have been released or the job taken
    // away meanwhile; the job_ tested at the top must be tested again before it is written to. A
    // msg other than "0" drops the edited record.
    if (!shown || msg != "0" || Released() || !job_)
        return false;
    job_->PrintConfig = record;
    if (record.Valid)
        edt_copies->setText(QString::number(std::clamp(record.Copies, 1, 999)));
    return true;
}

void TRsPreviewCore::Regenerate(bool onlyWhenPrepared) {
    if (!job_ || Released())
        return;
    job::TRvReport &job = *job_;
    // A failed regeneration leaves the shown pages on screen.
    Guarded([&] {
        std::string msg;
        const bool prepared = job.Prepare(msg);
        // With onlyWhenPrepared set, a failed Prepare ends here, before parameters are set or Run
        // is called. With it clear, the run goes ahead in spite of the failure.
        if (onlyWhenPrepared && !prepared)
            return;
        // The parameters and pictures the job holds are set once more between Prepare and Run, so
        // that the run finds them. Either list may be null and is then skipped.
        if (job.Params) {
            for (int i = 0; i < job.Params->Count(); ++i)
                job.SetParam(job.Params->Name(i), job.Params->ValueFromIndex(i));
        }
        if (job.Pictures) {
            for (int i = 0; i < job.Pictures->Count(); ++i)
                job.SetPicture(job.Pictures->Name(i), job.Pictures->ValueFromIndex(i));
        }
        job.Run(msg);
    });
    RefreshActions();
}

// Both commands build the report again only when the job prepares: a
// template or configuration gone since the preview opened keeps the pages
// on screen.
void TRsPreviewCore::actnFile_OptionsExecute() {
    // The scope spans both steps, so the preview stays marked busy between the end of the dialog
    // and the end of the new run.
    BusyScope busy(*this);
    if (RunPageSetup(0))
        Regenerate(true);
}

void TRsPreviewCore::actnFile_CustomExecute() {
    BusyScope busy(*this);
    // The same dialog as for the page setup, opened with tab 1 instead of tab 0; what follows is
    // identical.
    if (RunPageSetup(1))
        Regenerate(true);
}

// ---- the page and copies boxes

void TRsPreviewCore::edt_pageExit() {
    // Runs when editing is finished and also, called directly, on Enter. Losing the focus after
    // Enter normally changes nothing, because the number then equals the current page. Typing 9999
    // in a report of 12 pages leads to page 12 through the clamp in GotoPage.
    const QString text = edt_page->text().trimmed();
    if (text.isEmpty()) {
        edt_page->setText("1");
        ScrollBox1->GotoPage(1);
        RefreshActions();
        return;
    }
    bool ok = false;
    const int page = text.toInt(&ok);
    if (ok && page != ScrollBox1->CurrentPage()) {
        ScrollBox1->GotoPage(page);
        RefreshActions();
    }
}

void TRsPreviewCore::edt_copiesExit() {
    const QString text = edt_copies->text().trimmed();
    // toInt gives 0 for a text that is no number too, so this one test covers that case and a
    // typed zero.
    if (text.isEmpty() || text.toInt() == 0)
        edt_copies->setText("1");
}

void TRsPreviewCore::SelectBoxTexts() {
    // With the whole text selected, the next digit typed replaces the old number instead of being
    // added to it.
    edt_page->selectAll();
    cmb_zoom->selectAll();
    edt_copies->selectAll();
}

// ---- keys and the wheel

bool TRsPreviewCore::eventFilter(QObject *watched, QEvent *event) {
    bool consumed = false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        Guarded([&] {
            // The find bar has to come first: otherwise letters typed into the find box would run
            // as commands, and Escape would close the whole preview instead of the bar.
            if (FindBarKey(watched, key, &consumed))
                return;
            // The first handler that returns true ends the chain. Shortcuts come before the scroll
            // keys, and these before the command letters; the boxes' own handlers see only what
            // the three let through.
            consumed = ActionKey(key) || FormKeyDown(key) || FormKeyPress(watched, key);
            if (!consumed && watched == edt_page)
                consumed = edt_pageKeyPress(key);
            else if (!consumed && watched == edt_copies)
                consumed = edt_copiesKeyPress(key);
        });
    } else if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        Guarded([&] {
            // Wherever the wheel turned, the zoom keeps the page's point
            // under the mouse.
            const QPoint at =
                ScrollBox1->viewport()->mapFromGlobal(wheel->globalPosition().toPoint());
            ScrollBox1->ScrollByWheel(wheel, at);
            if (wheel->modifiers() & Qt::ControlModifier)
                RefreshActions();
        });
        // Consumed wherever the mouse is, over the tool bar or the strip as well. Passed on, the
        // event would reach the widget and possibly its watched parents, and one turn would scroll
        // more than once.
        consumed = true;
    } else if (event->type() == QEvent::ChildAdded) {
        // Widgets added later (a message box is no child) are watched too.
        auto *added = static_cast<QChildEvent *>(event)->child();
        if (added->isWidgetType())
            Watch(static_cast<QWidget *>(added));
    }
    return consumed || QWidget::eventFilter(watched, event);
}

// The find bar's keys: Escape closes the bar (only the bar) wherever the
// focus is; in the find box Enter finds the next hit and Shift+Enter the
// previous, and typing is the box's, not the preview's command letters.
// True when the key was the find bar's to handle.
bool TRsPreviewCore::FindBarKey(QObject *watched, QKeyEvent *event, bool *consumed) {
    // The result and *consumed say different things: true stops the further key handling in
    // eventFilter, while *consumed decides whether the widget still gets the key. A letter typed
    // into the find box gives true with *consumed false, so it arrives as text.
    if (!FindBar->isVisible())
        return false;
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CloseFindBar();
        *consumed = true;
        return true;
    }
    if (watched != edt_find)
        return false;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The shift state becomes the direction: Enter passes false and searches forward,
        // Shift+Enter passes true and searches backward.
        FindNext(event->modifiers() & Qt::ShiftModifier);
        *consumed = true;
        return true;
    }
    // The find keys and the preview's Alt shortcuts still act.
    *consumed = ActionKey(event);
    return true;
}

// A line edit keeps some shortcut keys (Alt+Home, Alt+End) for itself, so
// they arrive as key presses: they still run the preview's action.
bool TRsPreviewCore::ActionKey(QKeyEvent *event) {
    const QKeySequence pressed(event->keyCombination());
    for (QAction *action : actions()) {
        // A key that belongs to a disabled action is still reported as handled: Alt+Home on page 1
        // does nothing, and does not move the caret in a box either.
        if (action->shortcuts().contains(pressed)) {
            if (action->isEnabled())
                action->trigger();
            return true;
        }
    }
    return false;
}

bool TRsPreviewCore::FormKeyDown(QKeyEvent *event) {
    // Keys of the numeric pad carry an extra modifier; without removing it, PageUp on the pad
    // would count as neither plain nor Ctrl and be ignored.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    QScrollBar *v = ScrollBox1->verticalScrollBar();
    QScrollBar *h = ScrollBox1->horizontalScrollBar();
    const int page = ScrollBox1->CurrentPage();
    const int count = ScrollBox1->PageCount();
    switch (event->key()) {
        case Qt::Key_PageUp:
            if (!plain && !ctrl)
                return false;
            // Only a press at the very top turns the page; otherwise the view first moves up by a
            // page step, at most to 0. The maximum is read after PrevPage because the range
            // belongs to the page then shown, and the reader arrives at its bottom.
            if (v->value() == 0 && page > 1) {
                ScrollBox1->PrevPage();
                RefreshActions();
                v->setValue(v->maximum());
            } else {
                v->setValue(std::max(0, v->value() - v->pageStep()));
            }
            return true;
        case Qt::Key_PageDown:
            if (!plain && !ctrl)
                return false;
            // setValue stops at the maximum, so the rest of a page is shown before the page turns.
            // With maximum 1000, page step 600 and value 700, the first press goes to 1000 and the
            // second to the top of the next page. A page that fits the view has maximum 0 and
            // turns at once.
            if (v->value() < v->maximum()) {
                v->setValue(v->value() + v->pageStep());
            } else if (page < count) {
                ScrollBox1->NextPage();
                RefreshActions();
                v->setValue(0);
            } else {
                v->setValue(v->maximum());
            }
            return true;
        // End and Home move the view even when the page or copies box has the focus, since the key
        // is consumed before the box sees it.
        case Qt::Key_End:
            if (!plain && !ctrl)
                return false;
            v->setValue(v->maximum());
            return true;
        case Qt::Key_Home:
            if (!plain && !ctrl)
                return false;
            v->setValue(0);
            return true;
        case Qt::Key_Up:
            if (!plain && !ctrl)
                return false;
            // Only Ctrl lets a line step cross to the previous page. With a step of 20 at value
            // 15, Ctrl+Up goes to the bottom of the page before, while plain Up stops at 0. On
            // page 1 both stop at 0.
            if (v->value() - v->singleStep() < 0 && ctrl && page > 1) {
                ScrollBox1->PrevPage();
                RefreshActions();
                v->setValue(v->maximum());
            } else {
                v->setValue(std::max(0, v->value() - v->singleStep()));
            }
            return true;
        case Qt::Key_Down:
            if (!plain && !ctrl)
                return false;
            // The mirror of Key_Up: with maximum 1000 and a step of 20, Ctrl+Down at 990 opens the
            // next page at its top, while plain Down stops at 1000.
            if (v->value() + v->singleStep() > v->maximum() && ctrl && page < count) {
                ScrollBox1->NextPage();
                RefreshActions();
                v->setValue(0);
            } else {
                v->setValue(std::min(v->maximum(), v->value() + v->singleStep()));
            }
            return true;
        case Qt::Key_Left:
            // A plain Left or Right is not consumed, so that it still moves the caret in a box.
            // Ctrl scrolls by a line, Ctrl+Shift by a page step.
            if (ctrl)
                h->setValue(std::max(0, h->value() - h->singleStep()));
            else if (ctrlShift)
                h->setValue(std::max(0, h->value() - h->pageStep()));
            return ctrl || ctrlShift;
        case Qt::Key_Right:
            if (ctrl)
                h->setValue(std::min(h->maximum(), h->value() + h->singleStep()));
            else if (ctrlShift)
                h->setValue(std::min(h->maximum(), h->value() + h->pageStep()));
            return ctrl || ctrlShift;
        default:
            return false;
    }
}

bool TRsPreviewCore::FormKeyPress(QObject *, QKeyEvent *event) {
    const QString text = event->text();
    // Keys without a character, such as function keys, have an empty text and are passed on.
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    // Tab moves the focus, as in every dialog.
    if (c == '\t')
        return false;
    if (c == QChar(0x1b) || c == 'x') {
        SelectBoxTexts();
        actnFile_ExitExecute();
        return true;
    }
    // Characters that are no command are consumed, so letters do not get into the number boxes.
    // The range test stands first because the cast to char would map a character above 0x7f to
    // another one. Zero needs its own test, since strchr also finds the terminating zero of the
    // list.
    if (c.unicode() > 0x7f || !std::strchr(kCommandCharacters, char(c.unicode())) ||
        c.unicode() == 0) {
        SelectBoxTexts();
        return true;
    }
    const int page = ScrollBox1->CurrentPage();
    const int count = ScrollBox1->PageCount();
    bool acted = true;
    switch (c.toLatin1()) {
        case '+':
        case '=':
            ScrollBox1->ZoomIn();
            break;
        case '-':
            ScrollBox1->ZoomOut();
            break;
        case 'b':
        case 'B':
            ScrollBox1->GotoPage(1);
            break;
        case 'e':
        case 'E':
            ScrollBox1->GotoPage(count);
            break;
        case 'f':
        case 'F':
            ScrollBox1->SetZoomFactor(ScrollBox1->ZoomPageFactor());
            break;
        case 'w':
        case 'W':
            ScrollBox1->SetZoomFactor(ScrollBox1->ZoomPageWidthFactor());
            break;
        case 'n':
        case 'N':
            // On the last page the key is still consumed and the boxes are selected, but nothing
            // is turned or refreshed.
            acted = page < count;
            if (acted)
                ScrollBox1->NextPage();
            break;
        case 'p':
        case 'P':
            acted = page > 1;
            if (acted)
                ScrollBox1->PrevPage();
            break;
        default:
            // This returns before SelectBoxTexts on purpose: selecting the text at each digit
            // would make the next digit replace it, and a number like 12 could not be typed.
            return false;  // digits, ".", Enter and Backspace go to the control
    }
    if (acted)
        RefreshActions();
    SelectBoxTexts();
    return true;
}

bool TRsPreviewCore::edt_pageKeyPress(QKeyEvent *event) {
    const QString text = event->text();
    // The dot passes FormKeyPress as a listed character but has no place in a page number, so it
    // ends here.
    if (text == ".")
        return true;
    if (text == "\r" || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Called directly because the Enter key is consumed here: the line edit does not see it
        // and so does not emit editingFinished for it.
        edt_pageExit();
        edt_page->selectAll();
        return true;
    }
    return false;
}

bool TRsPreviewCore::edt_copiesKeyPress(QKeyEvent *event) {
    const QString text = event->text();
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    if (c.isDigit() && c.unicode() < 0x80) {
        // A zero is refused only where it would become the first digit, that is in an empty box or
        // over a fully selected text. After a typed 1 nothing is selected, and the zero of 10 goes
        // through.
        const bool wholeSelected =
            edt_copies->text().isEmpty() || edt_copies->selectedText() == edt_copies->text();
        return c == '0' && wholeSelected;
    }
    if (c == '\r') {
        // Puts a 1 into an empty box before the line edit gets the Enter, which is passed on and
        // not consumed as in the page box.
        edt_copiesExit();
        return false;
    }
    if (c == '\b')
        return false;
    return true;
}

// ---- find, export, thumbnails

namespace {

TRsPreviewCore::SaveFileChooser &Chooser() {
    // One chooser serves the previews of the whole process. As long as none is set it tests false,
    // and Export falls back to AskForFile.
    static TRsPreviewCore::SaveFileChooser chooser;
    return chooser;
}

// A file dialog over the window the user works in, not its child.
QString AskForFile(QWidget *over, const QString &caption, const QString &filter,
                   const QString &name) {
    QFileDialog dialog(nullptr, caption, name, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    PlaceOver(dialog, over);
    // Cancelling gives an empty string, which Export takes as the sign to stop without a message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

}  // namespace

void TRsPreviewCore::SetSaveFileChooser(SaveFileChooser chooser) {
    Chooser() = std::move(chooser);
}

void TRsPreviewCore::BuildAdditions() {
    using K = QKeySequence;
    // Like MakeAction, but without hint and icon. The addAction call matters for F3 and Shift+F3
    // in the find box, where ActionKey looks the keys up in actions().
    const auto make = [this](const char *name, const QString &text, const QList<K> &keys) {
        auto *action = new QAction(text, this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    actnFind = make("actnFind", "查找…", {K(Qt::CTRL | Qt::Key_F)});
    actnFind_Next = make("actnFind_Next", "查找下一个", {K(Qt::Key_F3)});
    actnFind_Previous = make("actnFind_Previous", "查找上一个", {K(Qt::SHIFT | Qt::Key_F3)});
    actnExport_Pdf = make("actnExport_Pdf", "导出 PDF…", {});
    actnExport_Png = make("actnExport_Png", "导出图片 (PNG)…", {});
    actnExport_Xlsx = make("actnExport_Xlsx", "导出 Excel…", {});
    actnThumbnails = make("actnThumbnails", "页面缩略图", {});
    actnThumbnails->setCheckable(true);
    const auto bind = [this](QAction *action, const std::function<void()> &slot) {
        // The slot is captured by value: the function passed in is a temporary that is gone when
        // bind returns, long before the action is triggered.
        connect(action, &QAction::triggered, this, [slot] { Guarded(slot); });
    };
    bind(actnFind, [this] { actnFindExecute(); });
    bind(actnFind_Next, [this] { FindNext(false); });
    bind(actnFind_Previous, [this] { FindNext(true); });
    bind(actnExport_Pdf, [this] { actnExport_PdfExecute(); });
    bind(actnExport_Png, [this] { actnExport_PngExecute(); });
    bind(actnExport_Xlsx, [this] { actnExport_XlsxExecute(); });
    bind(actnThumbnails, [this] { actnThumbnailsExecute(); });

    auto *row = new QHBoxLayout(FindBar);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    auto *label = new QLabel("查找(&D):");
    edt_find = new QLineEdit;
    edt_find->setObjectName("edt_find");
    edt_find->setFixedWidth(180);
    edt_find->setClearButtonEnabled(true);
    label->setBuddy(edt_find);
    const auto button = [](const char *name, const QString &text, QAction *action) {
        auto *b = new QToolButton;
        b->setObjectName(name);
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        // The button triggers the action instead of calling FindNext, so that click, shortcut and
        // key take the same guarded path.
        QObject::connect(b, &QToolButton::clicked, action, &QAction::trigger);
        return b;
    };
    lbl_FindStatus = new QLabel;
    lbl_FindStatus->setObjectName("lbl_FindStatus");
    auto *close = new QToolButton;
    close->setObjectName("btnFindClose");
    close->setText("×");
    close->setAutoRaise(true);
    close->setToolTip("关闭查找栏 (Esc)");
    connect(close, &QToolButton::clicked, this, [this] { CloseFindBar(); });
    row->addWidget(label);
    row->addWidget(edt_find);
    row->addWidget(button("btnFindPrevious", "上一个", actnFind_Previous));
    row->addWidget(button("btnFindNext", "下一个", actnFind_Next));
    row->addWidget(lbl_FindStatus, 1);
    row->addWidget(close);
    // A new text is looked for afresh from the shown page.
    connect(edt_find, &QLineEdit::textEdited, this, [this] {
        found_.reset();
        lbl_FindStatus->clear();
    });

    ScrollBox1->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ScrollBox1->viewport(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) {
                Guarded([&] {
                    BusyScope busy(*this);
                    // Declared before the menu, the scope is destroyed after it: the menu, a child
                    // of the preview, is gone before the preview stops being busy.
                    std::unique_ptr<QMenu> menu = MakePageMenu();
                    menu->exec(ScrollBox1->viewport()->mapToGlobal(at));
                });
            });
    connect(Thumbnails, &ThumbnailStrip::PageChosen, this, [this](int page) {
        Guarded([&] {
            ScrollBox1->GotoPage(page);
            RefreshActions();
        });
    });
}

std::unique_ptr<QMenu> TRsPreviewCore::MakePageMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("PageMenu");
    menu->addAction(actnFind);
    menu->addSeparator();
    menu->addAction(actnExport_Pdf);
    menu->addAction(actnExport_Png);
    menu->addAction(actnExport_Xlsx);
    menu->addSeparator();
    // The check mark is taken from the strip itself each time the menu is made. setChecked does
    // not emit triggered, so this does not run actnThumbnailsExecute.
    actnThumbnails->setChecked(Thumbnails->isVisible());
    menu->addAction(actnThumbnails);
    return menu;
}

void TRsPreviewCore::actnFindExecute() {
    FindBar->show();
    edt_find->setFocus(Qt::ShortcutFocusReason);
    // The last search text stays in the box but is selected: typing replaces it, and Enter repeats
    // the search.
    edt_find->selectAll();
}

void TRsPreviewCore::CloseFindBar() {
    FindBar->hide();
    // Page 0 with no boxes removes the marks. found_ and the search text are kept, so after
    // reopening the bar the search goes on from the last hit if its page is still shown.
    ScrollBox1->SetMarks(0, {});
    // Takes the focus out of the hidden find box, so that the following keys go to the preview.
    ScrollBox1->setFocus(Qt::OtherFocusReason);
}

bool TRsPreviewCore::FindNext(bool backward) {
    const QString text = edt_find->text();
    // With the bar hidden or its box empty, F3 only opens the bar and puts the focus in it; the
    // search itself needs another press.
    if (!FindBar->isVisible() || text.isEmpty()) {
        actnFindExecute();
        return false;
    }
    const std::shared_ptr<PreviewPages> &pages = ScrollBox1->Pages();
    if (!pages)
        return false;
    if (finderPages_ != pages.get()) {
        finder_ = std::make_unique<PageFinder>(pages->Reader());
        finderPages_ = pages.get();
        found_.reset();
    }
    // From the last hit when it is on the shown page, else from the shown page.
    std::optional<FoundText> from;
    // After a hit on page 3, with page 7 now shown, from stays empty and the search begins at page
    // 7.
    if (found_ && found_->page == ScrollBox1->CurrentPage())
        from = found_;
    std::optional<FoundText> hit = finder_->Find(text, ScrollBox1->CurrentPage(), from, backward);
    // A miss also forgets the last hit and removes its marks, so the old place does not look like
    // the result of the new search.
    if (!hit) {
        found_.reset();
        ScrollBox1->SetMarks(0, {});
        lbl_FindStatus->setText("找不到“" + text + "”");
        return false;
    }
    found_ = std::move(hit);
    ShowFound();
    return true;
}

void TRsPreviewCore::ShowFound() {
    // found_ must hold a hit here. The page is turned first, because ScrollToShow takes its box as
    // lying on the shown page. A hit without boxes is turned to but not scrolled to, since front()
    // needs an element.
    if (ScrollBox1->CurrentPage() != found_->page) {
        ScrollBox1->GotoPage(found_->page);
        RefreshActions();
    }
    ScrollBox1->SetMarks(found_->page, found_->boxes);
    if (!found_->boxes.empty())
        ScrollBox1->ScrollToShow(found_->boxes.front());
    lbl_FindStatus->setText("第 " + QString::number(found_->page) + " 页");
}

bool TRsPreviewCore::ExportShownPages(ExportKind kind, const QString &path, QString *error) {
    const std::shared_ptr<PreviewPages> &pages = ScrollBox1->Pages();
    if (!pages) {
        *error = "没有生成的页面";
        return false;
    }
    job::ExportRequest request;
    request.format = kind == ExportKind::Pdf   ? job::ExportFormat::Pdf
                     : kind == ExportKind::Png ? job::ExportFormat::Png
                                               : job::ExportFormat::Xlsx;
    request.path = path.toStdString();
    bool written = false;
    Guarded(
        [&] {
            // PDF and PNG are written from the pages on screen, so they need no job. The Excel
            // file is made by the job itself and fails with an error once the job is gone.
            if (kind == ExportKind::Xlsx) {
                if (!job_)
                    throw job::JobError("报表组件不可用");
                job::ExportToFiles(*job_, request);
            } else {
                job::ExportPages(pages->Reader(), pages->ScaleX(), pages->ScaleY(),
                                 job::PageSpan{1, pages->PageCount()}, request);
            }
            // Reached only when nothing has thrown; after an exception it stays false, and *error
            // holds the exception's text.
            written = true;
        },
        [&](const char *why) { *error = QString::fromUtf8(why); });
    return written;
}

void TRsPreviewCore::Export(ExportKind kind) {
    const bool png = kind == ExportKind::Png;
    const QString title = job_ && !job_->ReportTitle.empty() ? Utf8(job_->ReportTitle) : "报表";
    const QString caption = kind == ExportKind::Pdf ? "导出 PDF"
                            : png                   ? "导出图片 (PNG)"
                                                    : "导出 Excel";
    const QString suffix = kind == ExportKind::Pdf ? ".pdf" : png ? ".png" : ".xlsx";
    const QString filter = kind == ExportKind::Pdf ? "PDF 文件 (*.pdf)"
                           : png                   ? "PNG 图片 (*.png)"
                                                   : "Excel 工作簿 (*.xlsx)";
    // PNG export writes a file for a page, so the suggested name carries a place for the page
    // number: the title Sales gives Sales-%d.png, but Sales.pdf for PDF.
    const QString name = title + (png ? "-%d.png" : suffix);
    BusyScope busy(*this);
    QString path = Chooser() ? Chooser()(window(), caption, filter, name)
                             : AskForFile(window(), caption, filter, name);
    // The file dialog runs its own event loop, so the preview may have been released by the time
    // it returns.
    if (path.isEmpty() || Released())
        return;
    // The ending is added only where it is missing, in whatever case: Sales becomes Sales.pdf, and
    // Sales.PDF stays. A PNG path is passed on as entered.
    if (!png && !path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    QString error;
    if (!ExportShownPages(kind, path, &error)) {
        Inform("导出失败：" + error);
        return;
    }
    // For PNG the message names the file of page 1 followed by dots, standing for the series.
    const QString where =
        png ? QString::fromStdString(job::PngPageFile(path.toStdString(), 1)) + " ..." : path;
    // Shown for 15 seconds; a temporary message covers StatusText, which then appears again by
    // itself.
    StatusBar1->showMessage("已导出到 " + where, 15000);
}

void TRsPreviewCore::actnExport_PdfExecute() {
    Export(ExportKind::Pdf);
}

void TRsPreviewCore::actnExport_PngExecute() {
    Export(ExportKind::Png);
}

void TRsPreviewCore::actnExport_XlsxExecute() {
    Export(ExportKind::Xlsx);
}

void TRsPreviewCore::actnThumbnailsExecute() {
    // A checkable action changes its check state before it emits triggered, so isChecked already
    // gives the wanted state.
    Thumbnails->setVisible(actnThumbnails->isChecked());
    if (Thumbnails->isVisible())
        Thumbnails->ShowCurrent(ScrollBox1->CurrentPage());
}

}  // namespace qrp::gui
