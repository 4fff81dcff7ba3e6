/*
 * Fills a dialog with the preview core and leads closing down one path: the core's CloseRequested
 * and reject() both call close(), closeEvent then runs FormClose, and done() there ends the modal
 * loop.
 */
#include "gui/preview/preview_form.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "gui/project_fonts.h"
#include "gui/slot_guard.h"

namespace qrp::gui {

TRsPreviewForm::TRsPreviewForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName("TRsPreviewForm");
    setWindowTitle("打印预览");
    setFont(ProjectFont("Microsoft Sans Serif", 12));
    setSizeGripEnabled(true);
    auto *column = new QVBoxLayout(this);
    // Without margins the core reaches the dialog's edges.
    column->setContentsMargins(0, 0, 0, 0);
    core_ = new TRsPreviewCore(this);
    column->addWidget(core_);
    resize(807, 487);
    connect(core_, &TRsPreviewCore::CloseRequested, this, [this] { Guarded([this] { close(); }); });
}

TRsPreviewForm::~TRsPreviewForm() = default;

QString TRsPreviewForm::CaptionFor(const std::string &title) {
    if (title.empty())
        return "报表预览";
    return "报表预览  -- [ " + QString::fromStdString(title) + " ]";
}

void TRsPreviewForm::FormClose() {
    // Every way of closing ends the modal loop; the driver frees the window.
    done(QDialog::Accepted);
}

void TRsPreviewForm::closeEvent(QCloseEvent *event) {
    Guarded([this] { FormClose(); });
    event->accept();
}

// QDialog's own closeEvent calls reject(), but the override above does not, so going through
// close() here cannot loop back.
void TRsPreviewForm::reject() {
    close();
}

}  // namespace qrp::gui
