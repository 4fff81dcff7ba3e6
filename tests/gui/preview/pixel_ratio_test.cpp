// The page on a high-density screen: drawn at the screen's device pixel
// ratio (twice the pixels at ratio 2), laid out as at ratio 1, and the page
// cache counts the device pixels it keeps. The view's test runs once more
// with QT_SCALE_FACTOR=2 (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "gui/preview/preview_form.h"
#include "pack/snapshot/stream.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

// Grey levels averaged over 4 by 4 blocks: anti-aliasing differs.
QImage Blocks(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.width() / 4, grey.height() / 4, QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int sum = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    sum += grey.constScanLine(y * 4 + dy)[x * 4 + dx];
            out.scanLine(y)[x] = uchar(sum / 16);
        }
    }
    return out;
}

double Differing(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]) > 48;
    return double(differing) / (double(a.width()) * a.height());
}

double ExpectedRatio() {
    const char *factor = std::getenv("QT_SCALE_FACTOR");
    return factor && *factor ? std::atof(factor) : 1.0;
}

TEST(PixelRatio, APageAtRatioTwoHasTwiceThePixelsAndTheSameLayout) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    std::shared_ptr<gui::PreviewPages> pages;
    RunPreview(files, 80,
               [&](gui::TRsPreviewForm &form) { pages = form.Core()->ScrollBox1->Pages(); });
    ASSERT_NE(pages, nullptr);
    QString error;
    const QImage one = pages->Image(0, 100, &error, 1);
    const size_t afterOne = pages->CachedBytes();
    const QImage two = pages->Image(0, 100, &error, 2);
    ASSERT_FALSE(one.isNull()) << error.toStdString();
    ASSERT_FALSE(two.isNull()) << error.toStdString();
    EXPECT_EQ(one.devicePixelRatio(), 1);
    EXPECT_EQ(two.devicePixelRatio(), 2);
    EXPECT_NEAR(two.width(), 2 * one.width(), 1);
    EXPECT_NEAR(two.height(), 2 * one.height(), 1);
    EXPECT_NEAR(two.deviceIndependentSize().width(), one.width(), 1);
    // The same page: the sharp one brought down to ratio 1 matches.
    const QImage down = two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(Differing(Blocks(down), Blocks(one)), 0.01);
    // The cache's bound is in device pixels: the sharp image counts four times.
    EXPECT_EQ(pages->CachedBytes() - afterOne, size_t(two.sizeInBytes()));
    EXPECT_GE(two.sizeInBytes(), 4 * one.sizeInBytes() - 8 * one.bytesPerLine());
}

// The view asks for its screen's ratio and lays the page out in its own
// pixels: at QT_SCALE_FACTOR=2 the image has twice the pixels each way, the
// page and the scroll ranges stay those of ratio 1.
TEST(PixelRatio, TheViewDrawsThePageAtItsScreensRatio) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    const double ratio = ExpectedRatio();
    RunPreview(files, 80, [&](gui::TRsPreviewForm &form) {
        gui::PageView &view = *form.Core()->ScrollBox1;
        form.resize(700, 500);
        view.SetZoomFactor(100);
        EXPECT_DOUBLE_EQ(view.viewport()->devicePixelRatioF(), ratio);
        const QImage &image = view.PageImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), ratio);
        EXPECT_EQ(view.PageSize(), QSize(794, 1123));  // A4 at 96 dpi, zoom 100
        EXPECT_NEAR(image.width(), 794 * ratio, 1);
        EXPECT_NEAR(image.height(), 1123 * ratio, 1);
        // Laid out in the view's pixels: the page and its margins scroll.
        const int margin = int(std::ceil(794 * 0.01));
        EXPECT_EQ(view.verticalScrollBar()->maximum(),
                  1123 + 2 * margin + 2 - view.viewport()->height());
    });
}

}  // namespace
}  // namespace qrp::testing
