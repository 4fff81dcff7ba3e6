// Opening the real preview window through the print export and driving it
// while its modal loop runs.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "gui/preview/preview_form.h"
#include "job_test_support.h"

namespace qrp::testing {

struct PreviewRun {
    bool result = false;
    std::string msg;
    bool shown = false;  // the drive ran on a shown preview window
};

// PrintReport with Preview true for the orders report of `rows` rows;
// `drive` runs on the preview window once it is shown. The window is closed
// afterwards unless the drive closed it.
PreviewRun RunPreview(const ScratchFiles &files, int rows,
                      const std::function<void(gui::TRsPreviewForm &)> &drive,
                      const std::string &config = {});

// Answers the next modal message box with OK after `seen` receives its
// "caption|text"; the watch ends with `owner`.
void AnswerNextMessageBox(QObject *owner, std::string *seen);

// Top-level widgets that are still visible.
int VisibleTopLevels();

}  // namespace qrp::testing
