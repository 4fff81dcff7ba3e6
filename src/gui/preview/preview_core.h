// The preview of one report job, as both preview windows show it: the tool
// bar with its actions, the page view, the page, zoom and copies boxes, the
// status bar, the key, character and wheel handling, printing the shown pages
// and the page setup and columns commands that regenerate them.
//
// The modal window (TRsPreviewForm) puts it in a dialog; the embedded
// preview uses it as a borderless child of the host's control and changes
// what printing and closing do through the virtual handlers.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/preview/page_find.h"
#include "gui/preview/page_view.h"
#include "gui/preview/preview_pages.h"
#include "gui/preview/thumbnail_strip.h"

class QToolBar;
class QKeyEvent;
class QMenu;

namespace qrp::job {
class TRvReport;
}

namespace qrp::gui {

class TRsPreviewCore : public QWidget {
    Q_OBJECT

  public:
    explicit TRsPreviewCore(QWidget *parent = nullptr);
    ~TRsPreviewCore() override;

    // The job whose pages are shown; not owned. A job that preview windows
    // show is found through ShowingJob (the driver's refresh hands the
    // regenerated pages to it).
    void SetReport(job::TRvReport *job) { job_ = job; }
    job::TRvReport *Report() const { return job_; }
    // Whether the user columns command is offered; whether copies may be entered.
    void SetColumnsAllowed(bool allowed);
    void SetCopiesAllowed(bool allowed);

    // Takes the pages the job's writer generated (the writer's stream is
    // emptied) and shows the first; raises when there are none or the stream
    // cannot be read. The copies box shows the record's copies when Valid.
    void LoadSnapshot();
    // After a regeneration: the new pages replace the shown ones at zoom 100.
    void TakeRegeneratedPages();

    void RefreshActions();

    // The preview showing a job, or none.
    static TRsPreviewCore *ShowingJob(const job::TRvReport *job);

    // The parts, by their form names.
    QWidget *Panel1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    PageView *ScrollBox1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusText = nullptr;  // the status bar's one simple panel
    QLineEdit *edt_page = nullptr;
    QLabel *lbl_Page = nullptr;
    QLineEdit *cmb_zoom = nullptr;
    QWidget *panelCopies = nullptr;
    QLineEdit *edt_copies = nullptr;

    QAction *actnFile_Print = nullptr;
    QAction *actnFile_Options = nullptr;
    QAction *actnFile_Custom = nullptr;
    QAction *actnPage_First = nullptr;
    QAction *actnPage_Previous = nullptr;
    QAction *actnPage_Next = nullptr;
    QAction *actnPage_Last = nullptr;
    QAction *actnZoom_out = nullptr;
    QAction *actnZoom_In = nullptr;
    QAction *actnZoom_PageWidth = nullptr;
    QAction *actnZoom_Page = nullptr;
    QAction *actnFile_Exit = nullptr;

    // The copies box's value: 1 to 999, an empty or 0 box reads as 1.
    int CopiesValue() const;

    // Beyond the tool bar, what users of previewers reach for: a find bar
    // (Ctrl+F; F3 and Shift+F3 the next and previous hit; Escape closes
    // the bar only), export of the shown pages and page thumbnails, all in
    // the context menu of the page (the embedded preview has no tool bar).
    QWidget *FindBar = nullptr;
    QLineEdit *edt_find = nullptr;
    QLabel *lbl_FindStatus = nullptr;
    ThumbnailStrip *Thumbnails = nullptr;
    QAction *actnFind = nullptr;
    QAction *actnFind_Next = nullptr;
    QAction *actnFind_Previous = nullptr;
    QAction *actnExport_Pdf = nullptr;
    QAction *actnExport_Png = nullptr;
    QAction *actnExport_Xlsx = nullptr;
    QAction *actnThumbnails = nullptr;

    // The context menu of the page, as it opens.
    std::unique_ptr<QMenu> MakePageMenu();
    // Finds the find box's text after (before) the last hit, shows its page
    // and marks it; false when it is nowhere.
    bool FindNext(bool backward = false);
    void CloseFindBar();
    const std::optional<FoundText> &LastFound() const { return found_; }

    enum class ExportKind { Pdf, Png, Xlsx };
    // Writes the shown pages (all of them, at their print scale) to path;
    // the workbook is the Excel export's, generated again from the job's
    // data as its cells need; false and the reason when nothing was written.
    bool ExportShownPages(ExportKind kind, const QString &path, QString *error);
    // Asks for the file an export writes: caption, filter, suggested name;
    // empty when the user cancels. The default is a file dialog over the
    // window; tests answer in its place.
    using SaveFileChooser = std::function<QString(QWidget *over, const QString &caption,
                                                  const QString &filter, const QString &name)>;
    static void SetSaveFileChooser(SaveFileChooser chooser);

    // True while a handler of the window runs a modal loop (a dialog, a
    // message box, printing): the window must then outlive its host.
    bool Busy() const { return busy_ > 0; }
    // True once the window was taken from the user (its host went, it was
    // closed) while it was busy: what the running handler still had to do
    // (regenerate, print) is not done.
    virtual bool Released() const { return false; }

  signals:
    // The user asked to close the preview (button, Escape, x, Alt+C).
    void CloseRequested();

  public slots:
    void actnFile_ExitExecute();
    void actnPage_FirstExecute();
    void actnPage_PreviousExecute();
    void actnPage_NextExecute();
    void actnPage_LastExecute();
    void actnZoom_InExecute();
    void actnZoom_OutExecute();
    void actnZoom_PageWidthExecute();
    void actnZoom_PageExecute();
    virtual void actnFile_PrintExecute();
    void actnFile_OptionsExecute();
    void actnFile_CustomExecute();
    void NDRPreviewPageChange();
    void NDRPreviewZoomChange();
    void edt_pageExit();
    void edt_copiesExit();
    void actnFindExecute();
    void actnExport_PdfExecute();
    void actnExport_PngExecute();
    void actnExport_XlsxExecute();
    void actnThumbnailsExecute();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Printing the shown pages with the range of a record and the copies
    // box, one print job per copy; false and a message when nothing printed.
    bool PrintShownPages(const job::TRvReport &job, QString *error);
    // The page setup dialog on its general (0) or columns (1) tab; true when
    // it was confirmed and saved, and then the job holds the new record.
    bool RunPageSetup(int firstTab);
    // Prepare, parameters, pictures and Run again; the new pages arrive
    // through the driver's refresh.
    void Regenerate(bool onlyWhenPrepared);
    // Message boxes of the window, caption "提示".
    void Inform(const QString &text);

    // Marks the window busy for its lifetime; Idle runs when the last
    // scope of the window ends.
    class BusyScope {
      public:
        explicit BusyScope(TRsPreviewCore &core) : core_(core) { ++core_.busy_; }
        ~BusyScope() {
            if (--core_.busy_ == 0)
                core_.Idle();
        }
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

      private:
        TRsPreviewCore &core_;
    };
    virtual void Idle() {}

  private:
    void BuildTools();
    void BuildAdditions();
    void ShowFound();
    void Export(ExportKind kind);
    bool FindBarKey(QObject *watched, QKeyEvent *event, bool *consumed);
    QAction *MakeAction(const char *name, const QString &text, const QString &hint, int icon,
                        const QList<QKeySequence> &keys);
    void Watch(QWidget *widget);
    bool ActionKey(QKeyEvent *event);
    bool FormKeyDown(QKeyEvent *event);
    bool FormKeyPress(QObject *watched, QKeyEvent *event);
    bool edt_pageKeyPress(QKeyEvent *event);
    bool edt_copiesKeyPress(QKeyEvent *event);
    void SelectBoxTexts();

    job::TRvReport *job_ = nullptr;
    bool columnsAllowed_ = false;
    int busy_ = 0;
    std::unique_ptr<PageFinder> finder_;
    const PreviewPages *finderPages_ = nullptr;
    std::optional<FoundText> found_;
};

}  // namespace qrp::gui
