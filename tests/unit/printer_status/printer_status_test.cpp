// Print settings applied to the device and the report, the scale correction
// and the status check, over the scripted printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/printer_device.h"
#include "device/scripted_backend.h"
#include "settings/printer_status.h"

namespace qrp::settings {
namespace {

using namespace qrp::device;

// One report item as the visitor meets it. Positions start at 1 on both axes, so a step that moves
// an item shows up as a departure from 1.
struct Component {
    std::string cls;
    double left = 1, top = 1;
};

// Stands in for the report writer and records what ApplyPrintConfig sends it. A field still at -1
// means its setter was not called, since orientation becomes only 0 or 1 and the tests pass
// positive scales and copy counts.
class FakeTarget : public OutputTarget {
  public:
    void SetWriterOrientation(bool landscape) override { orientation = landscape ? 1 : 0; }
    void SetWriterScale(double percent) override { scale = percent; }
    void SetWriterCopies(int n) override { copies = n; }
    // Items go to the visitor by reference, so a position it changes lands in components, where
    // the test reads it afterwards.
    void VisitFirstPageComponents(const ComponentVisitor &visit) override {
        for (Component &c : components) {
            visit(c.cls, c.left, c.top);
        }
    }
    int orientation = -1;
    double scale = -1;
    int copies = -1;
    std::vector<Component> components;
};

class PrinterStatusTest : public ::testing::Test {
  protected:
    // Two printers: "Front" is listed first and becomes the current device, and "Plain" is the one
    // the tests switch to.
    void SetUp() override {
        backend = std::make_shared<ScriptedBackend>();
        backend->printers.push_back(StandardScriptedPrinter("Front", "USB001"));
        auto plain = StandardScriptedPrinter("Plain", "LPT1:");
        // "Plain" lists no user-defined paper, which CapitalCustomIsAPaperName relies on.
        std::erase_if(plain.caps.papers, [](const Paper &p) { return p.code == kUserPaper; });
        backend->printers.push_back(plain);
        // The device is a process-wide instance, so it is set up anew for each test. Otherwise a
        // changed mode or selected printer would carry over into the next one.
        PrinterDevice::ResetForTesting({backend});
    }
    // The instance outlives the fixture, so it must not be left on the scripted backend.
    void TearDown() override { PrinterDevice::ResetFromEnvironment(); }

    // A record that ApplyPrintConfig will act on. With Valid false it ignores every other field,
    // as AnInvalidRecordChangesNothing shows.
    static TPrintConfig Config() {
        TPrintConfig c;
        c.Valid = true;
        return c;
    }
    // Only for tests with a printer: Mode() is null when there is none, and this helper
    // dereferences it unchecked.
    DeviceMode &Mode() { return *PrinterDevice::Instance().Mode(); }

    std::shared_ptr<ScriptedBackend> backend;
};

TEST(ScaleCorrection, TableAndInterpolation) {
    struct Case {
        int scale;
        double expected;
    } cases[] = {
        {-5, 0.25},   {10, 0.25},   {11, 0.245},   {85, 0.04},   {99, 0.003},
        {100, 0},     {105, 0},     {115, -0.035}, {150, -0.13}, {195, -0.25},
        {199, -0.25}, {200, -0.25}, {350, -0.25},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(ScaleCorrection(c.scale), c.expected, 1e-9) << c.scale;
    }
}

TEST(PrintScale, AutomaticScaleRoundsHalfToEven) {
    TPrintConfig c;
    EXPECT_EQ(PrintScale(c, 87.5), 88);
    EXPECT_EQ(PrintScale(c, 86.5), 86);
    EXPECT_EQ(PrintScale(c, 86.6), 87);
    c.ScaleType = 1;
    c.Scale = 120;
    EXPECT_EQ(PrintScale(c, 86.5), 120);
}

// Each field is set to something that would leave a visible trace if it were applied, and both
// steps are requested, so only Valid can be what holds them back.
TEST_F(PrinterStatusTest, AnInvalidRecordChangesNothing) {
    TPrintConfig c = Config();
    c.Valid = false;
    c.DriverName = "Plain";
    c.Orient = 1;
    c.Paper = "custom";
    c.OffSetX = 5;
    FakeTarget target;
    target.components = {{"TRaveRegion"}};
    ASSERT_EQ(PrinterDevice::Instance().DeviceName(), "Front");
    // Cleared first, so that a true value afterwards could come only from the call under test.
    PrinterDevice::Instance().SetModeChanged(false);
    // The two flags pick the steps: the first asks for the device step, the second for the output
    // step. The number before them is the automatic scale, used when the record's ScaleType does
    // not select its own.
    ApplyPrintConfig(&target, c, 50, true, true);
    EXPECT_EQ(PrinterDevice::Instance().DeviceName(), "Front");
    EXPECT_EQ(Mode().orientation, kPortrait);
    EXPECT_EQ(Mode().paper_size, kPaperA4);
    EXPECT_FALSE(PrinterDevice::Instance().ModeChanged());
    EXPECT_EQ(target.orientation, -1);
    EXPECT_EQ(target.scale, -1);
    EXPECT_EQ(target.components[0].left, 1);
}

TEST_F(PrinterStatusTest, DeviceStepSelectsPrinterPaperSourceAndOrientation) {
    TPrintConfig c = Config();
    // Matching is loose: "plain on lpt1" finds "Plain" on "LPT1:" despite the letter case and the
    // absent colon. The paper name "letter" is likewise found without its capital.
    c.DriverName = "plain on lpt1";
    c.Paper = "letter";
    c.Bins = "手动";
    c.Orient = 1;
    FakeTarget target;
    ApplyPrintConfig(&target, c, 100, true, false);
    EXPECT_EQ(PrinterDevice::Instance().DeviceName(), "Plain");
    EXPECT_EQ(Mode().paper_size, kPaperLetter);
    EXPECT_EQ(Mode().default_source, kSourceManual);
    EXPECT_EQ(Mode().orientation, kLandscape);
    // The orientation value must come with its bit in fields, so both are checked.
    EXPECT_TRUE(Mode().fields & field::kOrientation);
    EXPECT_TRUE(PrinterDevice::Instance().ModeChanged());
    EXPECT_EQ(target.orientation, 1);
    EXPECT_EQ(target.scale, -1);  // the output step was not asked for
}

// Orient 2 means keep what the device has: neither the mode nor the writer is told an orientation.
// It also keeps the device step from applying the custom paper, which CustomPaperInBothSteps shows
// being applied with Orient 0.
TEST_F(PrinterStatusTest, OrientTwoLeavesOrientationAndCustomPaperAlone) {
    // Landscape is not what the device starts with, so a reset to portrait would be noticed.
    Mode().orientation = kLandscape;
    TPrintConfig c = Config();
    c.Orient = 2;
    c.Paper = "custom";
    FakeTarget target;
    ApplyPrintConfig(&target, c, 100, true, false);
    EXPECT_EQ(Mode().orientation, kLandscape);
    EXPECT_EQ(Mode().paper_size, kPaperA4);
    EXPECT_EQ(target.orientation, -1);
}

// Runs the device step and then the output step on the same device. Lengths go from millimetres in
// the record to tenths in the mode, so 200 becomes 2000.
TEST_F(PrinterStatusTest, CustomPaperInBothSteps) {
    TPrintConfig c = Config();
    c.Paper = "custom";  // read defaults: 200 by 200 mm
    c.Orient = 0;
    Mode().orientation = kLandscape;
    FakeTarget target;
    ApplyPrintConfig(&target, c, 100, true, false);
    EXPECT_EQ(Mode().orientation, kPortrait);
    EXPECT_EQ(Mode().paper_size, kUserPaper);
    EXPECT_EQ(Mode().paper_length, 2000);
    EXPECT_EQ(Mode().paper_width, 2000);
    EXPECT_EQ(Mode().default_source, kSourceAuto);

    // In tenths, 99.99 mm is 999.9 and is stored as 999; 150.05 mm is 1500.5 and is stored as
    // 1500.
    c.PaperLength = 99.99;  // cut, not rounded
    c.PaperWidth = 150.05;
    // Cleared so the checks can show that the output step switches the source to manual without
    // setting the source bit, while it does set the one for paper size.
    Mode().fields &= ~field::kDefaultSource;
    ApplyPrintConfig(&target, c, 100, false, true);
    EXPECT_EQ(Mode().paper_length, 999);
    EXPECT_EQ(Mode().paper_width, 1500);
    EXPECT_EQ(Mode().default_source, kSourceManual);
    EXPECT_FALSE(Mode().fields & field::kDefaultSource);
    EXPECT_TRUE(Mode().fields & field::kPaperSize);
    // The page metrics see the user size through the paper list.
    for (const Paper &p : PrinterDevice::Instance().Papers()) {
        if (p.code == kUserPaper) {
            EXPECT_EQ(p.width, 1500);
            EXPECT_EQ(p.length, 999);
        }
    }
}

// Only the lower-case "custom" asks for the user size. "Custom" is looked up among the printer's
// paper names, and as "Plain" has no such paper, the mode keeps A4 and its zero length.
TEST_F(PrinterStatusTest, CapitalCustomIsAPaperName) {
    PrinterDevice::Instance().SelectPrinter("Plain");  // lists no user-defined paper
    TPrintConfig c = Config();
    c.Paper = "Custom";
    c.Orient = 0;
    // The device step also runs without a target; the mode is then all that it changes.
    ApplyPrintConfig(nullptr, c, 100, true, false);
    EXPECT_EQ(Mode().paper_size, kPaperA4);
    EXPECT_EQ(Mode().paper_length, 0);
}

// Text and rules scale with one matrix, so no print scale moves a text item;
// the offsets move the regions.
TEST_F(PrinterStatusTest, OutputStepLeavesTextsAtEveryScaleAndMovesRegionsByTheOffsets) {
    // Offsets are in millimetres and positions in inches: 5 mm moves a region from 1 to 1 + 5 /
    // 25.4, and -25.4 mm brings its top from 1 to 0.
    struct Case {
        int scale;
        double offset_x, offset_y;
        double text_top, region_left, region_top;
    } cases[] = {
        {100, 0, 0, 1, 1, 1},
        {85, 0, 0, 1, 1, 1},
        {150, 0, 0, 1, 1, 1},
        {65, 0, 0, 1, 1, 1},
        {10, 0, 0, 1, 1, 1},
        {200, 0, 0, 1, 1, 1},
        {100, 5, 0, 1, 1 + 5 / 25.4, 1},
        {100, 0, -25.4, 1, 1, 0},
    };
    for (const Case &k : cases) {
        TPrintConfig c = Config();
        // Without this the record's Scale would be passed over for the automatic 100 given to the
        // call.
        c.ScaleType = 1;
        c.Scale = k.scale;
        c.OffSetX = k.offset_x;
        c.OffSetY = k.offset_y;
        c.Copies = 3;
        FakeTarget target;
        // The loops below depend on this order: indexes 0 to 4 are the text classes, 5 is the
        // region, and 6 and 7 must stay put whatever the offsets are.
        target.components = {{"TRaveText"},     {"TRaveDataText"}, {"TRaveMemo"},
                             {"TRaveDataMemo"}, {"TRaveCalcText"}, {"TRaveRegion"},
                             {"TRaveBitmap"},   {"TRaveTextSub"}};
        ApplyPrintConfig(&target, c, 100, false, true);
        EXPECT_EQ(target.scale, k.scale);
        EXPECT_EQ(target.copies, 3);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(target.components[i].top, k.text_top, 1e-9) << k.scale << " " << i;
            EXPECT_EQ(target.components[i].left, 1);
        }
        EXPECT_NEAR(target.components[5].left, k.region_left, 1e-9);
        EXPECT_NEAR(target.components[5].top, k.region_top, 1e-9);
        for (size_t i = 6; i < 8; ++i) {
            EXPECT_EQ(target.components[i].top, 1) << target.components[i].cls;
            EXPECT_EQ(target.components[i].left, 1);
        }
    }
    // The copy count goes to the device mode as well as to the writer.
    EXPECT_EQ(Mode().copies, 3);
}

// Even with a printer name, a paper and an orientation in the record, a null mode must not stop
// the call. The writer's three settings still arrive and the mode is still flagged as changed.
TEST_F(PrinterStatusTest, WithoutADeviceModeTheWriterStillGetsItsSettings) {
    PrinterDevice::ResetForTesting({});  // no printer, so no device mode
    PrinterDevice::Instance().SetModeChanged(false);
    TPrintConfig c = Config();
    c.DriverName = "Front";
    c.Paper = "custom";
    c.Orient = 1;
    c.ScaleType = 1;
    c.Scale = 80;
    c.Copies = 2;
    FakeTarget target;
    ApplyPrintConfig(&target, c, 100, true, true);
    EXPECT_EQ(PrinterDevice::Instance().Mode(), nullptr);
    EXPECT_TRUE(PrinterDevice::Instance().ModeChanged());
    EXPECT_EQ(target.orientation, 1);
    EXPECT_EQ(target.scale, 80);
    EXPECT_EQ(target.copies, 2);
}

// A printer list that fails to load counts as no printer installed, not as an error to raise.
TEST_F(PrinterStatusTest, PrinterInstalledCountsThePrinterList) {
    EXPECT_TRUE(PrinterInstalled());
    backend->list_fails = true;
    PrinterDevice::ResetForTesting({backend});
    EXPECT_FALSE(PrinterInstalled());
}

// The message is written only when the check fails; for "Front" it stays "before". "Plain" has its
// second status flag false and is reported as not online, while "Paused" has it true but is turned
// down for its kPaused status.
TEST_F(PrinterStatusTest, StatusCheckMessages) {
    backend->printers[1].status = PrinterStatus{true, false, 0, "down"};
    auto paused = StandardScriptedPrinter("Paused");
    paused.status = PrinterStatus{true, true, status::kPaused, {}};
    // No device reset follows, so the check has to see the added printer and the changed status
    // through the backend already in use.
    backend->printers.push_back(paused);
    struct Case {
        const char *name;
        bool ok;
        const char *msg;
    } cases[] = {
        {"Front", true, "before"},
        {"Missing", false, "没有找到当前打印机:[Missing]！"},
        {"Plain", false, "当前打印机:[Plain]没有联机！"},
        {"Paused", false, "当前打印机:[Paused]当前状态信息:不可用！"},
    };
    for (const Case &c : cases) {
        std::string msg = "before";
        EXPECT_EQ(CheckPrinterStatus(c.name, msg), c.ok) << c.name;
        EXPECT_EQ(msg, c.msg);
    }
}

}  // namespace
}  // namespace qrp::settings
