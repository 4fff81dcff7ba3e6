// A page in the preview is the page the PDF export prints: the preview's
// render of page 1 beside poppler's render of the same page of the PDF, and
// beside a small reference image of it.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "gui/preview/preview_form.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

constexpr int kShrink = 4;  // pixels averaged per side: anti-aliasing differs

// Grey levels averaged over kShrink by kShrink blocks.
QImage Shrunk(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.width() / kShrink, grey.height() / kShrink, QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int sum = 0;
            for (int dy = 0; dy < kShrink; ++dy) {
                const uchar *row = grey.constScanLine(y * kShrink + dy);
                for (int dx = 0; dx < kShrink; ++dx)
                    sum += row[x * kShrink + dx];
            }
            out.scanLine(y)[x] = uchar(sum / (kShrink * kShrink));
        }
    }
    return out;
}

// Blocks whose grey levels differ by more than `tolerance`, as a share.
double Differing(const QImage &a, const QImage &b, int tolerance) {
    if (a.size() != b.size())
        return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]) > tolerance;
    }
    return double(differing) / (double(a.width()) * a.height());
}

// Blocks with ink (darker than mid grey).
long Ink(const QImage &a) {
    long ink = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            ink += a.constScanLine(y)[x] < 200;
    }
    return ink;
}

TEST(PreviewPageImage, IsThePageThePdfPrints) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    QImage preview;
    RunPreview(files, 80,
               [&](gui::TRsPreviewForm &form) { preview = form.Core()->ScrollBox1->PageImage(); });
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.size(), QSize(794, 1123));  // A4 at 96 dots per inch, zoom 100

    // The same request printed on the PDF printer, page 1 drawn by poppler.
    QrpDataSet *data = OrdersDataSet(80);
    char *msg = nullptr;
    ASSERT_TRUE(PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                            false, false, 0, data, nullptr, &msg, nullptr));
    std::free(msg);
    qrp_dataset_free(data);
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string png = files.dir + "/pdf-page";
    RunTool("pdftoppm -r 96 -f 1 -l 1 -singlefile -png '" + pdfs[0] + "' '" + png + "'");
    const QImage printed(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(printed.isNull()) << "pdftoppm gave no image";
    ASSERT_EQ(printed.size(), preview.size());

    const QImage shown = Shrunk(preview), paper = Shrunk(printed);
    EXPECT_GT(Ink(shown), 500) << "the page has text and rules";
    EXPECT_LT(Differing(shown, paper, 48), 0.01);

    if (const char *out = std::getenv("QRP_PREVIEW_PAGE_OUT")) {
        shown.save(QString::fromLocal8Bit(out) + "/shown.png");
        paper.save(QString::fromLocal8Bit(out) + "/paper.png");
    }

    // The reference: poppler's page when the test was written, shrunk.
    const std::string reference = std::string(QRP_FIXTURES) + "/preview/orders-page1.png";
    const QImage expected(QString::fromStdString(reference));
    ASSERT_FALSE(expected.isNull()) << reference;
    EXPECT_LT(Differing(shown, expected.convertToFormat(QImage::Format_Grayscale8), 48), 0.01);
}

}  // namespace
}  // namespace qrp::testing
