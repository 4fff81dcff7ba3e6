// TRsPreviewForm: the stand-alone preview window, a modal dialog around the
// preview of one job. Its caption, size and state come from the driver.
#pragma once

#include <QDialog>

#include "gui/preview/preview_core.h"

namespace qrp::gui {

class TRsPreviewForm : public QDialog {
    Q_OBJECT

  public:
    explicit TRsPreviewForm(QWidget *parent = nullptr);
    ~TRsPreviewForm() override;

    TRsPreviewCore *Core() const { return core_; }

    // "报表预览  -- [ title ]", or "报表预览" for an empty title.
    static QString CaptionFor(const std::string &title);

  public slots:
    void FormClose();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

  private:
    TRsPreviewCore *core_;
};

}  // namespace qrp::gui
