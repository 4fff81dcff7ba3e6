// The report job on its own: page range and copies reaching the printer, the
// output settings moving the report's items, parameters, pictures and the
// one-job-at-a-time rule.
#include "job/report_job.h"

#include <gtest/gtest.h>

#include "device/printer_device.h"
#include "host/dataset_handle.h"
#include "job/print_settings.h"
#include "job_test_support.h"
#include "pack/engine/controls.h"
#include "settings/printer_settings.h"

namespace qrp::testing {
namespace {

class ReportJob : public ::testing::Test {
  protected:
    void SetUp() override {
        UsePdfPrinter(files.pdf_dir);
        data = OrdersDataSet(120);
        job.SetTemplateFile(files.templ);
        job.ConfigFile = files.config;
        job.SettingsFile = files.settings;
        job.Preview = false;
        job.ShowSetup = false;
        job.PrintConfig.OrientOffsetsInFile = true;
        settings::ReadPrinterSettings(files.settings, files.config, job.PrintConfig);
    }
    void TearDown() override {
        qrp_dataset_free(data);
        device::PrinterDevice::ResetForTesting({});
    }

    // Prepares the job and selects its report, as Run does before the output step.
    void PrepareAndSelect() {
        std::string msg;
        ASSERT_TRUE(job.Prepare(msg)) << msg;
        ASSERT_TRUE(job.Project->SelectReport(job.ReportName));
    }
    pack::TRaveControl &Control(const char *name) {
        auto *c = job.Project->FindComponent(name);
        EXPECT_NE(c, nullptr) << name;
        return static_cast<pack::TRaveControl &>(*c);
    }

    ScratchFiles files;
    QrpDataSet *data = nullptr;
    job::TRvReport job;
};

TEST_F(ReportJob, APageRangePrintsOnlyThosePages) {
    job.PrintConfig.RangeType = 1;
    job.PrintConfig.PageFrom = 2;
    job.PrintConfig.PageTo = 3;
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    job.SetDataSet(host::FromHandle(data));
    ASSERT_TRUE(job.Run(msg)) << msg;
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(PdfPages(pdfs[0]), 2);
    EXPECT_NE(PdfText(pdfs[0]).find("第2/"), std::string::npos);
}

TEST_F(ReportJob, EachCopyIsAPrintJobOfItsOwn) {
    job.PrintConfig.Copies = 3;
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    ASSERT_TRUE(job.Run(msg)) << msg;
    EXPECT_EQ(files.PdfFiles().size(), 3u);
}

TEST_F(ReportJob, PrintScaleMovesTextItemsOnly) {
    job.PrintConfig.ScaleType = 1;
    job.PrintConfig.Scale = 85;
    PrepareAndSelect();
    const double text_top = Control("TitleText").Top;
    const double region_top = Control("Region1").Top;
    job::ApplyPrintConfigOutputStep(job);
    EXPECT_NEAR(Control("TitleText").Top, text_top + 0.04, 1e-9);
    EXPECT_DOUBLE_EQ(Control("Region1").Top, region_top);
    EXPECT_DOUBLE_EQ(job.Writer->ScaleX, 85);
}

TEST_F(ReportJob, OffsetsMoveTheRegions) {
    job.PrintConfig.OffSetX = 5;
    job.PrintConfig.OffSetY = -2.54;
    PrepareAndSelect();
    const double left = Control("Region1").Left;
    const double top = Control("RegionFooter").Top;
    const double text_left = Control("TitleText").Left;
    job::ApplyPrintConfigOutputStep(job);
    EXPECT_NEAR(Control("Region1").Left, left + 5 / 25.4, 1e-9);
    EXPECT_NEAR(Control("RegionFooter").Top, top - 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(Control("TitleText").Left, text_left);
}

TEST_F(ReportJob, ParametersNeedAnOpenProject) {
    job.SetParam("Customer", "甲");
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_EQ(job.Project->GetParam("Customer"), nullptr);
    job.SetParam("Customer", "乙");
    ASSERT_NE(job.Project->GetParam("Customer"), nullptr);
    EXPECT_EQ(*job.Project->GetParam("Customer"), "乙");
    EXPECT_EQ(*job.Project->GetParam("ReportTitle"), "订单清单");
}

TEST_F(ReportJob, PicturesOfOtherKindsAreAnErrorAndMissingOnesNothing) {
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_NO_THROW(job.SetPicture("NoSuchPicture", "/nonexistent.png"));
    EXPECT_THROW(job.SetPicture("TitleText", "/nonexistent.png"), std::exception);
}

TEST_F(ReportJob, TheDataViewAttributeAttachesTheConnection) {
    PrepareAndSelect();
    auto *view = job.Project->FindComponent("OrdersView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<pack::TRaveDataView *>(view)->ConnectionName, "Myrvds8988");
}

TEST_F(ReportJob, ASecondJobWhileTheFirstLivesHasNoComponents) {
    job::TRvReport second;
    EXPECT_EQ(second.Project, nullptr);
    std::string msg;
    EXPECT_THROW(second.Prepare(msg), std::exception);
}

TEST_F(ReportJob, ACancelledOrFailedSetupNeedsNoPrinterCheck) {
    job.ShowSetup = true;
    UseNoPrinter();
    std::string msg = "x";
    EXPECT_FALSE(job.Prepare(msg));
    EXPECT_EQ(msg, "");  // the setup's "no printer" answer: a quiet stop
}

}  // namespace
}  // namespace qrp::testing
