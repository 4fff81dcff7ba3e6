// The pictures of the preview and the status window in the documentation,
// made from the real windows (QRP_PICTURES_DIR names where they go; the
// build folder otherwise).
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <cstdlib>
#include <string>

#include "gui/preview/preview_form.h"
#include "gui/status_window.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

QString PictureDir() {
    const char *dir = std::getenv("QRP_PICTURES_DIR");
    return dir && *dir ? QString::fromLocal8Bit(dir) : QString(QRP_PICTURES_OUT);
}

// A picture worth showing: mostly not one colour.
int Colours(const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

TEST(Pictures, ThePreviewWindow) {
    ScratchFiles files;
    UseScriptedPrinter(files.pdf_dir);
    QImage picture;
    RunPreview(files, 80, [&](gui::TRsPreviewForm &form) {
        form.showNormal();
        form.resize(960, 640);
        form.Core()->ScrollBox1->SetZoomFactor(90);
        picture = form.grab().toImage();
    });
    ASSERT_EQ(picture.size(), QSize(960, 640));
    EXPECT_GT(Colours(picture), 20);
    EXPECT_TRUE(picture.save(PictureDir() + "/preview-window.png"));
}

TEST(Pictures, TheStatusWindow) {
    gui::TRvStatusForm form;
    form.show();
    form.SetStatusText("正在生成第 3 页");
    const QImage picture = form.grab().toImage();
    // The client area of the designed size under the window's own caption
    // and border.
    ASSERT_EQ(picture.size(), QSize(278 + 2, 66 + 20 + 2));
    EXPECT_GT(Colours(picture), 2);
    EXPECT_TRUE(picture.save(PictureDir() + "/status-window.png"));
}

}  // namespace
}  // namespace qrp::testing
