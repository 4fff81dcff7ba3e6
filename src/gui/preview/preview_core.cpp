#include "gui/preview/preview_core.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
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
#include "job/print_settings.h"
#include "job/printer_target.h"
#include "job/report_job.h"
#include "job/windows.h"

namespace qrp::gui {

namespace {

const QString kPrintError = QStringLiteral("打印时发生错误，请检查打印机！");
const QString kNothingToPrint = QStringLiteral("打印范围内没有可打印的页面！");
constexpr char kCommandCharacters[] = "eEbBwWfFnNpP+-=01234567890.\r\b";

// The previews that exist, to find the one that shows a job.
std::vector<TRsPreviewCore *> &LivePreviews() {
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

    ScrollBox1 = new PageView;
    ScrollBox1->setObjectName("ScrollBox1");
    column->addWidget(ScrollBox1, 1);

    StatusBar1 = new QStatusBar;
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    StatusText = new QLabel;
    StatusText->setObjectName("StatusText");
    StatusBar1->addWidget(StatusText, 1);
    column->addWidget(StatusBar1);

    BuildTools();

    connect(ScrollBox1, &PageView::PageChanged, this,
            [this] { Guarded([this] { NDRPreviewPageChange(); }); });
    connect(ScrollBox1, &PageView::ZoomChanged, this,
            [this] { Guarded([this] { NDRPreviewZoomChange(); }); });
    connect(edt_page, &QLineEdit::editingFinished, this,
            [this] { Guarded([this] { edt_pageExit(); }); });
    connect(edt_copies, &QLineEdit::editingFinished, this,
            [this] { Guarded([this] { edt_copiesExit(); }); });

    ScrollBox1->SetZoomFactor(100);
    Watch(this);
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
        if (job && preview->job_ == job)
            return preview;
    }
    return nullptr;
}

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
        if (QWidget *button = ToolBar1->widgetForAction(action);
            button && button->objectName().isEmpty() && !action->objectName().isEmpty())
            button->setObjectName("btn_" + action->objectName());
    }
}

void TRsPreviewCore::Watch(QWidget *widget) {
    widget->installEventFilter(this);
}

void TRsPreviewCore::SetColumnsAllowed(bool allowed) {
    columnsAllowed_ = allowed;
    actnFile_Custom->setEnabled(allowed);
}

void TRsPreviewCore::SetCopiesAllowed(bool allowed) {
    panelCopies->setEnabled(allowed);
    edt_copies->setEnabled(allowed);
}

void TRsPreviewCore::LoadSnapshot() {
    if (!job_ || !job_->Writer || !job_->Writer->Stream)
        throw job::JobError("没有生成的页面");
    pack::TRvNDRWriter &writer = *job_->Writer;
    QString error;
    std::shared_ptr<PreviewPages> pages =
        PreviewPages::Open(std::move(*writer.Stream), writer.ScaleX, writer.ScaleY, &error);
    writer.Stream->clear();
    if (!pages)
        throw job::JobError(error.toStdString());
    ScrollBox1->SetPages(std::move(pages));
    if (job_->PrintConfig.Valid)
        edt_copies->setText(QString::number(std::clamp(job_->PrintConfig.Copies, 1, 999)));
    RefreshActions();
}

void TRsPreviewCore::TakeRegeneratedPages() {
    // The pages shown so far go when the new ones are read; a stream that
    // cannot be read leaves them on screen (and raises to the job).
    LoadSnapshot();
    ScrollBox1->SetZoomFactor(100);
    RefreshActions();
}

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
    return ok && copies >= 1 ? std::min(copies, 999) : 1;
}

// ---- page and zoom events

void TRsPreviewCore::NDRPreviewPageChange() {
    const int page = ScrollBox1->CurrentPage();
    const int count = ScrollBox1->PageCount();
    edt_page->setText(QString::number(page));
    lbl_Page->setText("共 " + QString::number(count) + "页");
    lbl_Page->setFixedWidth(lbl_Page->fontMetrics().horizontalAdvance(lbl_Page->text()) + 8);
    const double scale = ScrollBox1->Pages() ? ScrollBox1->Pages()->ScaleX() : 100;
    StatusText->setText(" 第 " + QString::number(page) + " 页/总共 " + QString::number(count) +
                        "页        当前缩放: " + Utf8(FloatToStr(scale)) + "%");
}

void TRsPreviewCore::NDRPreviewZoomChange() {
    cmb_zoom->setText(QString::number(std::floor(ScrollBox1->ZoomFactor() + 0.5), 'f', 0));
    if (ScrollBox1->HasPageImage())
        ScrollBox1->RedrawPage();
}

// ---- commands

void TRsPreviewCore::actnPage_FirstExecute() {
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
    ScrollBox1->SetZoomFactor(ScrollBox1->ZoomPageWidthFactor());
    RefreshActions();
}

void TRsPreviewCore::actnZoom_PageExecute() {
    ScrollBox1->SetZoomFactor(ScrollBox1->ZoomPageFactor());
    RefreshActions();
}

void TRsPreviewCore::actnFile_ExitExecute() {
    emit CloseRequested();
}

// ---- printing

void TRsPreviewCore::Inform(const QString &text) {
    ShowMessage(window(), QMessageBox::NoIcon, "提示", text, QMessageBox::Ok, "PreviewMessage");
}

bool TRsPreviewCore::PrintShownPages(const job::TRvReport &job, QString *error) {
    const std::shared_ptr<PreviewPages> &pages = ScrollBox1->Pages();
    if (!pages)
        throw job::JobError("没有生成的页面");
    const job::TPrintConfig &record = job.PrintConfig;
    job::PageSpan span{1, pages->PageCount()};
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
    if (name.empty())
        name = record.DriverName;
    std::string msg;
    if (!job::CheckPrinterStatus(name, msg)) {
        Inform(msg.empty() ? kPrintError : Utf8(msg));
        return;
    }
    QString error;
    bool printed = false;
    Guarded([&] { printed = PrintShownPages(*job_, &error); },
            [&](const char *) { error = kPrintError; });
    if (!printed)
        Inform(error.isEmpty() ? kPrintError : error);
    RefreshActions();
}

// ---- page setup and columns

bool TRsPreviewCore::RunPageSetup(int firstTab) {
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
        BusyScope busy(*this);
        shown = windows->ShowPageSetup(settingsFile, configFile, pageCount, copies,
                                       int(std::lround(scale)), record, msg, firstTab);
    }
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
        if (onlyWhenPrepared && !prepared)
            return;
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
    BusyScope busy(*this);
    if (RunPageSetup(0))
        Regenerate(true);
}

void TRsPreviewCore::actnFile_CustomExecute() {
    BusyScope busy(*this);
    if (RunPageSetup(1))
        Regenerate(true);
}

// ---- the page and copies boxes

void TRsPreviewCore::edt_pageExit() {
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
    if (text.isEmpty() || text.toInt() == 0)
        edt_copies->setText("1");
}

void TRsPreviewCore::SelectBoxTexts() {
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
            consumed = ActionKey(key) || FormKeyDown(key) || FormKeyPress(watched, key);
            if (!consumed && watched == edt_page)
                consumed = edt_pageKeyPress(key);
            else if (!consumed && watched == edt_copies)
                consumed = edt_copiesKeyPress(key);
        });
    } else if (event->type() == QEvent::Wheel) {
        Guarded([&] { ScrollBox1->ScrollByWheel(static_cast<QWheelEvent *>(event)); });
        consumed = true;
    } else if (event->type() == QEvent::ChildAdded) {
        // Widgets added later (a message box is no child) are watched too.
        auto *added = static_cast<QChildEvent *>(event)->child();
        if (added->isWidgetType())
            Watch(static_cast<QWidget *>(added));
    }
    return consumed || QWidget::eventFilter(watched, event);
}

// A line edit keeps some shortcut keys (Alt+Home, Alt+End) for itself, so
// they arrive as key presses: they still run the preview's action.
bool TRsPreviewCore::ActionKey(QKeyEvent *event) {
    const QKeySequence pressed(event->keyCombination());
    for (QAction *action : actions()) {
        if (action->shortcuts().contains(pressed)) {
            if (action->isEnabled())
                action->trigger();
            return true;
        }
    }
    return false;
}

bool TRsPreviewCore::FormKeyDown(QKeyEvent *event) {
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
            if (v->value() + v->singleStep() > v->maximum() && ctrl && page < count) {
                ScrollBox1->NextPage();
                RefreshActions();
                v->setValue(0);
            } else {
                v->setValue(std::min(v->maximum(), v->value() + v->singleStep()));
            }
            return true;
        case Qt::Key_Left:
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
            return false;  // digits, ".", Enter and Backspace go to the control
    }
    if (acted)
        RefreshActions();
    SelectBoxTexts();
    return true;
}

bool TRsPreviewCore::edt_pageKeyPress(QKeyEvent *event) {
    const QString text = event->text();
    if (text == ".")
        return true;
    if (text == "\r" || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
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
        const bool wholeSelected =
            edt_copies->text().isEmpty() || edt_copies->selectedText() == edt_copies->text();
        return c == '0' && wholeSelected;
    }
    if (c == '\r') {
        edt_copiesExit();
        return false;
    }
    if (c == '\b')
        return false;
    return true;
}

}  // namespace qrp::gui
