// The report job on its own: page range and copies reaching the printer, the
// output settings moving the report's items, parameters, pictures and jobs
// that live at the same time.
#include "job/report_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/printer_device.h"
#include "host/dataset_handle.h"
#include "host/dataset_memory.h"
#include "job/print_settings.h"
#include "job/printer_target.h"
#include "job_test_support.h"
#include "pack/engine/controls.h"
#include "pack/engine/report.h"
#include "settings/printer_settings.h"

namespace qrp::testing {
namespace {

// Fixture for a whole print job on a PDF printer that writes into a scratch folder. The 120 rows
// are created here but not attached: a test that needs them on paper calls SetDataSet after
// Prepare. The others run the report without rows.
class ReportJob : public ::testing::Test {
  protected:
    // The settings are read last, into the job's own PrintConfig. A test that then changes Copies,
    // Scale or the page range overrides what the file gave, and Prepare keeps those values.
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
    // This runs before the fixture's members are destroyed, so the job still exists when its rows
    // are freed. Nothing may run the job after this point.
    void TearDown() override {
        qrp_dataset_free(data);
        // The printer device is shared by the whole process. Clearing it keeps one test's printer
        // from reaching the next test.
        device::PrinterDevice::ResetForTesting({});
    }

    // Prepares the job and selects its report, as Run does before the output step.
    void PrepareAndSelect() {
        std::string msg;
        // A fatal assertion leaves only this helper, so the calling test goes on to its own
        // checks.
        ASSERT_TRUE(job.Prepare(msg)) << msg;
        ASSERT_TRUE(job.Project->SelectReport(job.ReportName));
    }
    // The name must belong to a control of the loaded template: the cast is unchecked, and the
    // expectation reports a wrong name without ending the test.
    pack::TRaveControl &Control(const char *name) {
        auto *c = job.Project->FindComponent(name);
        EXPECT_NE(c, nullptr) << name;
        return static_cast<pack::TRaveControl &>(*c);
    }

    // Declared before the job, so it is destroyed after it: the job works with paths taken from
    // here.
    ScratchFiles files;
    QrpDataSet *data = nullptr;
    job::TRvReport job;
};

// The PDF printer writes one file for each print job, so three copies appear as three files and
// not as one file with repeated pages.
TEST_F(ReportJob, EachCopyIsAPrintJobOfItsOwn) {
    job.PrintConfig.Copies = 3;
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    ASSERT_TRUE(job.Run(msg)) << msg;
    EXPECT_EQ(files.PdfFiles().size(), 3u);
}

// Scaling is left to the writer when it prints. If the output step also moved the controls, the 85
// percent would be applied twice.
TEST_F(ReportJob, PrintScaleGoesToTheWriterAndMovesNothing) {
    job.PrintConfig.ScaleType = 1;
    job.PrintConfig.Scale = 85;
    PrepareAndSelect();
    // Positions are read after Prepare has loaded the template and before the output step, so the
    // comparison isolates what that step does.
    const double text_top = Control("TitleText").Top;
    const double region_top = Control("Region1").Top;
    job::ApplyPrintConfigOutputStep(job);
    EXPECT_DOUBLE_EQ(Control("TitleText").Top, text_top);
    EXPECT_DOUBLE_EQ(Control("Region1").Top, region_top);
    EXPECT_DOUBLE_EQ(job.Writer->ScaleX, 85);
}

// Offsets are millimetres while positions are inches: 5 mm adds 5 / 25.4, about 0.197 inch, and
// -2.54 mm takes off exactly 0.1 inch. The text's own Left stays as it was, as moving it too would
// count the offset twice.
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

// A parameter set before Prepare has no project to go to and is dropped, not kept for later. The
// host has to set its parameters between Prepare and Run.
TEST_F(ReportJob, ParametersNeedAnOpenProject) {
    job.SetParam("Customer", "甲");
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_EQ(job.Project->GetParam("Customer"), nullptr);
    job.SetParam("Customer", "乙");
    ASSERT_NE(job.Project->GetParam("Customer"), nullptr);
    EXPECT_EQ(*job.Project->GetParam("Customer"), "乙");
    // This one is present without any SetParam call from the test.
    EXPECT_EQ(*job.Project->GetParam("ReportTitle"), "订单清单");
}

// A host may name a picture that this template lacks, so an unknown name is ignored. A name that
// exists but belongs to another kind of control, here a text, throws.
TEST_F(ReportJob, PicturesOfOtherKindsAreAnErrorAndMissingOnesNothing) {
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_NO_THROW(job.SetPicture("NoSuchPicture", "/nonexistent.png"));
    EXPECT_THROW(job.SetPicture("TitleText", "/nonexistent.png"), std::exception);
}

// The view finds its rows by connection name, so it must carry the same name that a job's
// connection registers.
TEST_F(ReportJob, TheDataViewAttributeAttachesTheConnection) {
    PrepareAndSelect();
    auto *view = job.Project->FindComponent("OrdersView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<pack::TRaveDataView *>(view)->ConnectionName, "Myrvds8988");
}

// An embedded preview keeps its job while the host prints other reports:
// each job registers "Myrvds8988" with its own registry and its data views
// read its own rows.
TEST_F(ReportJob, JobsThatLiveTogetherEachPrintTheirOwnRows) {
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    // Attached before the second job exists, so the second job's rows would show up in this job's
    // output if the two shared a registry.
    job.SetDataSet(host::FromHandle(data));

    QrpDataSet *few = OrdersDataSet(2);
    {
        // The inner scope ends the second job before the first one runs and before its own two
        // rows are freed.
        job::TRvReport second;
        // The connection exists from construction on, before a template is set or Prepare is
        // called.
        ASSERT_NE(second.Connection, nullptr);
        EXPECT_EQ(second.Connection->Name(), "Myrvds8988");
        EXPECT_EQ(job.Connection->Name(), "Myrvds8988");
        second.SetTemplateFile(files.templ);
        second.ConfigFile = files.config;
        second.SettingsFile = files.settings;
        second.Preview = false;
        second.ShowSetup = false;
        // The second job reads no settings file of its own here. It takes over the values the
        // fixture read.
        second.PrintConfig = job.PrintConfig;
        ASSERT_TRUE(second.Prepare(msg)) << msg;
        second.SetDataSet(host::FromHandle(few));
        ASSERT_TRUE(second.Run(msg)) << msg;
    }
    ASSERT_TRUE(job.Run(msg)) << msg;
    qrp_dataset_free(few);

    // The file list does not tell which job wrote which file, so the totals in the text decide
    // that.
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 2u);
    std::vector<std::string> texts{PdfText(pdfs[0]), PdfText(pdfs[1])};
    // 10.5 + 20.5 for the second job's two rows; 72,660.00 over the 120 rows.
    const bool first_is_few = texts[0].find("31.00") != std::string::npos;
    // If neither text holds 31.00, the second one is taken as the short report and the check below
    // fails and prints it.
    const std::string &few_text = first_is_few ? texts[0] : texts[1];
    const std::string &many_text = first_is_few ? texts[1] : texts[0];
    EXPECT_NE(few_text.find("31.00"), std::string::npos) << few_text;
    // Two rows cannot reach the third customer, so this name would mean that rows of the first job
    // leaked in.
    EXPECT_EQ(few_text.find("客户3"), std::string::npos);
    EXPECT_NE(many_text.find("72,660.00"), std::string::npos);
}

// The setup comes before the printer status check. With no printer it ends Prepare with false and
// an empty message, which tells the caller to stop without showing an error. The preset "x" proves
// that the message was cleared.
TEST_F(ReportJob, ACancelledOrFailedSetupNeedsNoPrinterCheck) {
    job.ShowSetup = true;
    UseNoPrinter();
    std::string msg = "x";
    EXPECT_FALSE(job.Prepare(msg));
    EXPECT_EQ(msg, "");  // the setup's "no printer" answer: a quiet stop
}

}  // namespace
}  // namespace qrp::testing

namespace qrp::testing {
namespace {

// The page's component names of the report the job built.
std::vector<std::string> BuiltNames(const job::TRvReport &job) {
    std::vector<std::string> names;
    // A missing report or page gives an empty list, so callers check the size before they index.
    const pack::TRaveReport *report = job.Project->FindReport(job.ReportName);
    if (report && report->FirstPage())
        for (const auto &c : report->FirstPage()->Components())
            names.push_back(c->Name());
    return names;
}

struct ConfigCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *config;
    const char *first_component;  // of the built report; nullptr: none looked for
    const char *title;            // the "ReportTitle" parameter; nullptr: not set
};

class ReportJobConfigs : public ReportJob, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ReportJobConfigs, ReadTheRootAndBuild) {
    const ConfigCase &c = GetParam();
    // Replaced before Prepare, because Prepare is what builds the report from the configuration.
    files.Write("orders.xml", c.config);
    std::string msg = "x";
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_EQ(msg, "");
    if (c.first_component) {
        const std::vector<std::string> names = BuiltNames(job);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), c.first_component);
    }
    // A null pointer means that the parameter was never set, which differs from one set to an
    // empty text.
    const std::string *title = job.Project->GetParam("ReportTitle");
    if (c.title) {
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(*title, c.title);
        EXPECT_EQ(job.Writer->Title, c.title);
    } else {
        EXPECT_EQ(title, nullptr);
    }
    // No rows are attached, and each kind of report still has to run to its end.
    EXPECT_TRUE(job.Run(msg)) << msg;
}

// The first case covers trimming and case together: " rvcustom " is taken as RvCustom, and " 月报 "
// reaches both the parameter and the writer as 月报. In the last case a data view that does not
// exist is no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportJobConfigs,
    ::testing::Values(
        ConfigCase{"ListTypeInAnyCaseWithBlanks", "<R Type=\" rvcustom \" Title=\" 月报 \"/>",
                   "Region1", "月报"},
        ConfigCase{"NoTitleSetsNoParameter", "<R Type=\"RvCustom\"/>", "Region1", nullptr},
        ConfigCase{"AccountType", "<R Type=\"RVACCOUNT\"/>", "Region1", nullptr},
        ConfigCase{"PositionType", "<R Type=\"rvPosition\"><Band Width=\"100\" Height=\"50\"/></R>",
                   "Region1", nullptr},
        ConfigCase{"ModelDataViewNamingNothing",
                   "<R Type=\"RvModel\" Name=\"orders\" DataView=\"NoSuchView\"/>", nullptr,
                   nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// This path replaces the one from SetUp. The successful Prepare and the name Orders show that the
// bare path still led to the template.
TEST_F(ReportJob, ATemplateNameWithoutExtensionIsTheRavFile) {
    job.SetTemplateFile(files.dir + "/orders");
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_EQ(job.ReportName, "Orders");
}

// A second Prepare of the same job (a re-run after page setup or columns)
// builds its report again from the first name and parameter number.
TEST_F(ReportJob, ARebuildStartsNamesAndParametersAtOne) {
    // One band, one row and one item make the smallest report whose names and parameter numbers
    // can be followed by hand.
    files.Write("orders.xml",
                "<R Type=\"RvCustom\"><Band Type=\"Header\"><Row>"
                "<I Type=\"RvParam\">'制表：'+Param.USER</I></Row></Band></R>");
    std::string msg;
    // Both rounds expect identical names. A counter that kept running would give the second round
    // a higher number than Region1.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(job.Prepare(msg)) << msg;
        const std::vector<std::string> names = BuiltNames(job);
        ASSERT_GE(names.size(), 3u) << run;
        EXPECT_EQ(names[0], "Region1") << run;
        EXPECT_EQ(names[1], "BandHeader2") << run;
        EXPECT_EQ(names[2], "DataText3") << run;
        const auto *text =
            static_cast<const pack::TRaveDataText *>(job.Project->FindComponent("DataText3"));
        ASSERT_NE(text, nullptr);
        // The quoted text is stored as a parameter of its own, number 1 after the prefix
        // MyParamPm8988, and the expression refers to it by name.
        EXPECT_EQ(text->DataField, "Param.MyParamPm89881 + Param.USER") << run;
        ASSERT_NE(job.Project->GetParam("MyParamPm89881"), nullptr);
        EXPECT_EQ(*job.Project->GetParam("MyParamPm89881"), "制表：");
        // The page-number footer takes 2 to 4; a rebuild makes no fifth.
        EXPECT_EQ(job.Project->GetParam("MyParamPm89885"), nullptr) << run;
    }
}

struct PictureCase {
    const char *name;
    const char *file;  // relative to the source tree, or a path that does not exist
    bool keeps_size;
};

class ReportJobPictures : public ReportJob, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ReportJobPictures, WithoutAUsableFileThePictureVanishes) {
    const PictureCase &c = GetParam();
    files.Write(
        "orders.xml",
        "<R Type=\"RvPosition\"><Band Width=\"100\" Height=\"50\">"
        "<I Type=\"RaveBitmap\" BitName=\"Logo\" X=\"5\" Y=\"5\" Width=\"30\" Height=\"15\"/>"
        "<I Type=\"RvText\" X=\"5\" Y=\"30\" Width=\"50\">签收</I></Band></R>");
    // The name ends in .png but the content is plain text, so the file opens and only decoding it
    // can fail.
    const std::string not_an_image = files.Write("logo.png", "not a picture");
    // The cases are fixed before a scratch folder exists, so they hold a marker or a relative path
    // that is resolved here. Other values are used unchanged.
    std::string file = c.file;
    if (file == "not-an-image")
        file = not_an_image;
    else if (file.rfind("samples/", 0) == 0)
        file = std::string(QRP_SOURCE_DIR) + "/" + file;
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    // Written in lower case although the configuration says Logo: picture names match in any case.
    job.SetPicture("logo", file);
    const auto *logo = static_cast<const pack::TRaveBitmap *>(job.Project->FindComponent("Logo"));
    ASSERT_NE(logo, nullptr);
    // The configured size is 30 by 15 mm. For a picture that vanishes it is enough that one of the
    // two sides is no longer positive.
    EXPECT_EQ(logo->Width > 0 && logo->Height > 0, c.keeps_size);
    EXPECT_EQ(logo->Image() != nullptr, c.keeps_size);
    // The report prints either way.
    ASSERT_TRUE(job.Run(msg)) << msg;
    EXPECT_EQ(files.PdfFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportJobPictures,
                         ::testing::Values(PictureCase{"Loaded", "samples/position/logo.png", true},
                                           PictureCase{"MissingFile", "/nonexistent/logo.png",
                                                       false},
                                           PictureCase{"NotAnImage", "not-an-image", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// With from 2 and to 3 in each case, only valid and range_type decide whether the range counts.
struct RangeCase {
    const char *name;
    bool valid;
    int range_type, from, to;
    int first_page, pages;  // what the PDF holds; pages 0: every page
};

class ReportJobRanges : public ReportJob, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ReportJobRanges, PrintTheirPages) {
    const RangeCase &c = GetParam();
    job.PrintConfig.Valid = c.valid;
    job.PrintConfig.RangeType = c.range_type;
    job.PrintConfig.PageFrom = c.from;
    job.PrintConfig.PageTo = c.to;
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    job.SetDataSet(host::FromHandle(data));
    ASSERT_TRUE(job.Run(msg)) << msg;
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string text = PdfText(pdfs[0]);
    // The footer prints the page number, a slash and the page total. Including the slash keeps
    // page 1 from matching page 11.
    const size_t slash = text.find("第" + std::to_string(c.first_page) + "/");
    ASSERT_NE(slash, std::string::npos) << text.substr(0, 400);
    // Skips the character, the number and the slash, for page 2 in UTF-8 3 + 1 + 1 = 5 bytes. atoi
    // then stops at the first character that is no digit.
    const int total = std::atoi(text.c_str() + slash + std::string("第").size() +
                                std::to_string(c.first_page).size() + 1);
    EXPECT_EQ(PdfPages(pdfs[0]), c.pages ? c.pages : total);
}

// Pages 2 to 3 give a two-page file whose first footer still says 2, so printed pages keep their
// numbers from the full report. In the other two cases the file starts at page 1 and holds as many
// pages as the footer's total.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportJobRanges,
    ::testing::Values(RangeCase{"ARange", true, 1, 2, 3, 2, 2},
                      RangeCase{"RangeTypeZeroIsEveryPage", true, 0, 2, 3, 1, 0},
                      RangeCase{"AnInvalidRecordIsEveryPage", false, 1, 2, 3, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The printer's status is only asked before printing, and the page setup
// only shown for printing: a preview request reaches the preview driver.
TEST_F(ReportJob, APreviewNeedsNeitherSetupNorAReadyPrinter) {
    // A folder cannot be created below a regular file, so this printer exists but is not ready.
    UsePdfPrinter(files.Write("blocker", "a file, not a folder") + "/pdf");
    job.ShowSetup = true;
    std::string msg;
    job.Preview = false;
    EXPECT_FALSE(job.Prepare(msg));
    EXPECT_EQ(msg, "当前打印机:[PDF]当前状态信息:不可用！");
    // Only this flag changes, so the different result of the second Prepare comes from the preview
    // alone.
    job.Preview = true;
    EXPECT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_FALSE(job.Run(msg));
    // This is not the printer status text from above, so Run got past that check and failed later.
    EXPECT_EQ(msg, "报表打印控件调用出错！");
}

}  // namespace
}  // namespace qrp::testing

namespace qrp::testing {
namespace {

// A report of a few rows is laid out on the calling thread alone; one of
// more rows, or of rows the dataset cannot count, keeps its threads.
TEST(FewRows, DecideByTheRowsOfTheJobsData) {
    struct Case {
        int64_t rows;  // -1: no dataset
        bool few;
    };
    // The limit itself still counts as few and one row more does not. Having no dataset counts as
    // few as well.
    for (const Case c : {Case{-1, true}, Case{0, true}, Case{1, true}, Case{job::kFewRows, true},
                         Case{job::kFewRows + 1, false}, Case{5000, false}}) {
        job::TRvReport job;
        host::MemoryDataSet data;
        ASSERT_TRUE(data.AddField("N", host::FieldType::Integer).ok());
        for (int64_t i = 0; i < c.rows; ++i) {
            const char *texts[] = {"7"};
            ASSERT_TRUE(data.AppendTexts(texts).ok());
        }
        // Zero rows attach an empty dataset, while -1 leaves the job without one. The loop above
        // appends nothing in both cases.
        if (c.rows >= 0)
            job.DataSet = &data;
        EXPECT_EQ(job::FewRows(job), c.few) << c.rows;
    }
}

}  // namespace
}  // namespace qrp::testing
