// The printer device over the scripted backend: printer, paper and source
// selection, device mode operations, offsets, job submission.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "device/pdf_backend.h"
#include "device/printer_device.h"
#include "device/scripted_backend.h"

namespace qrp::device {
namespace {

// Tests PrinterDevice over a ScriptedBackend whose printers, failures and recorded jobs are plain
// data the tests can change. SetUp scripts three printers, and Device() builds the device on first
// use, so a test can alter the script before the device reads it. The test and the device share
// the backend, so later changes reach the device as well, though a changed printer list is seen
// only after Refresh. Table tests drop the device before each case to start again from the default
// printer. The last two tests work without this fixture, on backend names and on the process-wide
// device.
class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_shared<ScriptedBackend>();
        // One name is the beginning of the other, apart from letter case, so the lookup tests can
        // tell whole matches from partial ones.
        backend->printers.push_back(StandardScriptedPrinter("HP LaserJet", "USB001"));
        backend->printers.push_back(StandardScriptedPrinter("hp laserjet 2", "LPT1:"));
        auto office = StandardScriptedPrinter("Office", "ipp://srv/printers/office");
        // Office is the third printer, so tests reach the script of the default printer through
        // printers[2].
        office.entry.is_default = true;
        // The count must stay below this, so 99 is the highest that SetCopies takes.
        office.caps.max_copies = 100;
        backend->printers.push_back(office);
    }
    // Creates the device on first call. After device.reset() the next call builds a new one, which
    // reads the printers again and selects the default.
    PrinterDevice &Device() {
        if (!device) {
            device = std::make_unique<PrinterDevice>(BackendList{backend});
        }
        return *device;
    }
    // Shared with the device, so tests can change the script and read the recorded jobs while the
    // device is alive.
    std::shared_ptr<ScriptedBackend> backend;
    std::unique_ptr<PrinterDevice> device;
};

TEST_F(DeviceTest, ListsPrintersAndStartsOnTheDefault) {
    EXPECT_EQ(Device().Printers(),
              (std::vector<std::string>{"HP LaserJet", "hp laserjet 2", "Office"}));
    EXPECT_EQ(Device().DeviceName(), "Office");
    // The display name joins the name and port with " on "; SelectPrinter and QueryStatus accept
    // this form too.
    EXPECT_EQ(Device().DisplayName(), "Office on ipp://srv/printers/office");
    ASSERT_NE(Device().Mode(), nullptr);
    EXPECT_EQ(Device().Mode()->paper_size, kPaperA4);
    EXPECT_EQ(Device().Mode()->orientation, kPortrait);
}

TEST_F(DeviceTest, WithoutDefaultTheFirstPrinterIsSelected) {
    // Must come before the first Device() call, which reads the list.
    backend->printers[2].entry.is_default = false;
    EXPECT_EQ(Device().DeviceName(), "HP LaserJet");
}

TEST_F(DeviceTest, NoPrintersOrAFailingListLeaveNothingSelected) {
    backend->list_fails = true;
    EXPECT_TRUE(Device().Printers().empty());
    EXPECT_EQ(Device().DeviceName(), "");
    // With no printer selected there is no device mode, so the pointer must be checked before use.
    EXPECT_EQ(Device().Mode(), nullptr);
    EXPECT_FALSE(Device().PrepareForQueries());
    EXPECT_FALSE(Device().SelectPaper("A4"));
    // Submitting without a printer returns a failed result.
    JobResult r = Device().SubmitPdf("t", {'%'});
    EXPECT_FALSE(r.ok);
}

TEST_F(DeviceTest, SelectPrinterByNameRules) {
    // When the port does not match, the part before " on " is tried as a whole queue name. "HP
    // LaserJet on USB002" thus still finds its printer, while "LASERJET on USB001" leaves
    // "LASERJET", which no queue is called, and Office stays selected.
    struct Case {
        const char *name;
        const char *expected;  // selected afterwards; the start is "Office"
    } cases[] = {
        {"HP LaserJet", "HP LaserJet"},               // the queue name
        {"hp laserjet 2", "hp laserjet 2"},           // exact letter case wins
        {"HP LASERJET", "HP LaserJet"},               // else letter case ignored
        {"HP LASERJET 2", "hp laserjet 2"},           //
        {"HP Laser", "Office"},                       // names match whole
        {"HP LaserJet on USB001", "HP LaserJet"},     // joined name and port
        {"hp laserjet 2 on lpt1:", "hp laserjet 2"},  // joined, letter case ignored
        {"HP LaserJet on USB002", "HP LaserJet"},     // port changed: the queue name
        {"Office on ipp://new/printers/office", "Office"},
        {"LASERJET on USB001", "Office"},  // no longer a contained match
        {"laserjet on ", "Office"},
        {"Nobody on USB001", "Office"},  // no match keeps the selection
        {"", "Office"},
    };
    for (const Case &c : cases) {
        // Without a new device, a name that matches nothing would show the printer of the case
        // before instead of Office.
        device.reset();
        Device().SelectPrinter(c.name);
        EXPECT_EQ(Device().DeviceName(), c.expected) << "name \"" << c.name << "\"";
    }
}

// The status check and the selection find the same printer for every name.
TEST_F(DeviceTest, StatusAndSelectionAgreeOnEveryName) {
    // Only this printer is paused, so the status word shows which printer the check found.
    backend->printers[0].status = PrinterStatus{true, true, status::kPaused, "paused"};
    for (const char *name : {"HP LaserJet", "hp laserjet", "HP LaserJet on USB001",
                             "HP LaserJet on COM9", "HP Laser", "HP LaserJet 3"}) {
        device.reset();
        const bool selected = Device().SelectPrinter(name);
        const PrinterStatus st = Device().QueryStatus(name);
        // For an unknown name the status has opened as false, so it can be compared directly with
        // the result of the selection.
        EXPECT_EQ(st.opened, selected) << name;
        if (selected) {
            EXPECT_EQ(Device().DeviceName(), "HP LaserJet") << name;
            EXPECT_EQ(st.status_word, status::kPaused) << name;
        }
    }
}

TEST_F(DeviceTest, AQueueAddedOrRemovedIsSeenAfterARefresh) {
    EXPECT_FALSE(Device().SelectPrinter("Later"));
    backend->printers.push_back(StandardScriptedPrinter("Later", "ipp://srv/printers/later"));
    EXPECT_FALSE(Device().SelectPrinter("Later"));  // the list read before
    Device().Refresh();
    EXPECT_TRUE(Device().SelectPrinter("Later"));
    backend->printers.pop_back();
    // The selected queue has gone from the list, so the refresh falls back to the default printer.
    Device().Refresh();
    EXPECT_EQ(Device().DeviceName(), "Office");  // back on the default
    EXPECT_FALSE(Device().SelectPrinter("Later"));
}

// A print server slow to answer: a quick look gives the list it gave last
// time; only ListPrinters waits for the whole answer.
class SlowBackend : public ScriptedBackend {
  public:
    std::vector<PrinterEntry> ListPrinters() override {
        ++whole_reads;
        return ScriptedBackend::ListPrinters();
    }
    std::vector<PrinterEntry> ListPrintersQuickly(bool *complete) override {
        ++quick_looks;
        *complete = false;
        return last;
    }
    std::vector<PrinterEntry> last;
    int whole_reads = 0;
    int quick_looks = 0;
};

// A request refreshes for its printer: one of a backend that answered (the
// PDF printer) does without the slow server's answer; its queues, a name not
// found, a name the slow server last listed and the default wait for it.
TEST(DeviceRefreshForAPrinter, WaitsForASlowServerOnlyWhenItsAnswerCounts) {
    struct Case {
        const char *name;
        const char *for_printer;
        bool pdf_queue_known;  // the slow server last listed a queue "PDF"
        int whole_reads;
        const char *selected;  // after selecting for_printer (or the default)
        const char *owner;     // the backend kind printing on it
    } cases[] = {
        {"the PDF printer", "PDF", false, 0, "PDF", "pdf"},
        {"the PDF printer, queue names folded", "pdf", false, 0, "PDF", "pdf"},
        {"a queue of the server's", "Office", false, 1, "Office", "scripted"},
        {"a name nobody lists", "Gone", false, 1, "Office", "scripted"},
        {"no stored printer", "", false, 1, "Office", "scripted"},
        {"a queue named PDF last time", "PDF", true, 1, "PDF", "scripted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto slow = std::make_shared<SlowBackend>();
        auto office = StandardScriptedPrinter("Office", "ipp://srv/printers/office");
        office.entry.is_default = true;
        slow->printers.push_back(office);
        slow->printers.push_back(StandardScriptedPrinter("PDF", "ipp://srv/printers/pdf"));
        if (c.pdf_queue_known)
            slow->last.push_back(slow->printers[1].entry);
        PrinterDevice device(BackendList{slow, std::make_shared<PdfBackend>()});
        device.Refresh(c.for_printer);
        EXPECT_EQ(slow->whole_reads, c.whole_reads);
        EXPECT_EQ(slow->quick_looks, *c.for_printer ? 1 : 0);
        if (*c.for_printer)
            device.SelectPrinter(c.for_printer);
        EXPECT_EQ(device.DeviceName(), c.selected);
        EXPECT_EQ(device.BackendKind(), c.owner);
        EXPECT_EQ(slow->whole_reads, c.whole_reads);  // nothing read later
    }
}

TEST_F(DeviceTest, AnotherPrinterStartsFromItsDefaultsTheSameOneKeepsTheMode) {
    Device().SelectPaper("A5");
    Device().Mode()->orientation = kLandscape;
    // Selecting the current printer again succeeds but does not reload its defaults, so the A5 and
    // landscape chosen above remain.
    EXPECT_TRUE(Device().SelectPrinter("Office"));
    EXPECT_EQ(Device().Mode()->paper_size, kPaperA5);
    EXPECT_EQ(Device().Mode()->orientation, kLandscape);

    // The device has already read the printer list here, yet the new default paper takes effect
    // below: the description of a printer is read when it is selected, not when it is listed.
    backend->printers[0].caps.default_paper = kPaperLetter;
    EXPECT_TRUE(Device().SelectPrinter("HP LaserJet"));
    EXPECT_EQ(Device().Mode()->paper_size, kPaperLetter);
    EXPECT_EQ(Device().Mode()->orientation, kPortrait);
}

TEST_F(DeviceTest, RefreshKeepsTheSelectedPrinterAndItsMode) {
    Device().SelectPrinter("HP LaserJet");
    Device().SelectPaper("B5");
    backend->printers.push_back(StandardScriptedPrinter("New"));
    // The refresh reads the list again but keeps the printer and the B5 chosen for it, although
    // Office is the default.
    Device().Refresh();
    EXPECT_EQ(Device().Printers().size(), 4u);
    EXPECT_EQ(Device().DeviceName(), "HP LaserJet");
    EXPECT_EQ(Device().Mode()->paper_size, kPaperB5);
}

// A cancelled dialog puts back the printer and device mode it found, even
// after another printer was picked in it; a printer that has gone since
// leaves the selection alone.
TEST_F(DeviceTest, ASavedStateComesBackAfterOtherChoices) {
    Device().SelectPrinter("HP LaserJet");
    Device().SelectPaper("B5");
    // Cleared before saving, because the flag is part of the saved state and comes back as false
    // with the restore.
    Device().SetModeChanged(false);
    const PrinterDevice::State saved = Device().SaveState();

    // Positions count from 0 in the order of Printers(), so 2 is Office. With three printers, 3
    // and -1 are out of range and leave the selection alone.
    ASSERT_TRUE(Device().SelectPrinterAt(2));
    EXPECT_EQ(Device().DeviceName(), "Office");
    Device().SelectPaper("A3");
    Device().Mode()->orientation = kLandscape;
    EXPECT_FALSE(Device().SelectPrinterAt(3));
    EXPECT_FALSE(Device().SelectPrinterAt(-1));

    Device().RestoreState(saved);
    EXPECT_EQ(Device().DeviceName(), "HP LaserJet");
    EXPECT_EQ(Device().Mode()->paper_size, kPaperB5);
    EXPECT_EQ(Device().Mode()->orientation, kPortrait);
    EXPECT_FALSE(Device().ModeChanged());

    // Office is selected first, so removing HP LaserJet and refreshing does not change the
    // selection. The restore then finds no such printer and keeps Office.
    Device().SelectPrinter("Office");
    backend->printers.erase(backend->printers.begin());
    Device().Refresh();
    Device().RestoreState(saved);
    EXPECT_EQ(Device().DeviceName(), "Office");
}

TEST_F(DeviceTest, SelectPaperAndSourceByContainedNameIgnoringCase) {
    // Each case starts at A4, the default, which stays when nothing matches. The empty name is
    // contained in every name and so takes the first paper listed, A3.
    struct Case {
        const char *name;
        bool found;
        int code;
    } papers[] = {
        {"a4", true, kPaperA4},       {"LETT", true, kPaperLetter}, {"Custom", true, kUserPaper},
        {"custom", true, kUserPaper}, {"A6", false, kPaperA4},      {"", true, kPaperA3},
    };
    for (const Case &c : papers) {
        device.reset();
        EXPECT_EQ(Device().SelectPaper(c.name), c.found) << c.name;
        EXPECT_EQ(Device().Mode()->paper_size, c.code) << c.name;
        // The paper size field is marked as set in each case, also after "A6", where the default
        // stands.
        EXPECT_TRUE(Device().Mode()->fields & field::kPaperSize);
    }
    Case sources[] = {
        {"手动", true, kSourceManual},
        {"自动选择", true, kSourceAuto},
        {"Tray 3", false, kSourceAuto},
    };
    for (const Case &c : sources) {
        device.reset();
        EXPECT_EQ(Device().SelectSource(c.name), c.found) << c.name;
        EXPECT_EQ(Device().Mode()->default_source, c.code) << c.name;
    }
}

// A stored name that is a whole paper (source) name takes that one, whatever
// the order of the list; a contained name only when no name is equal.
TEST_F(DeviceTest, ExactPaperAndSourceNamesWinOverContainedOnes) {
    ScriptedPrinter &p = backend->printers[2];  // Office, the default
    p.caps.papers = {{"A5", kPaperA5, 1480, 2100, {}, "iso_a5_148x210mm", ""},
                     {"ISO B5", 34, 1760, 2500, {}, "iso_b5_176x250mm", ""},
                     {"b5", kPaperB5, 1820, 2570, {}, "jis_b5_182x257mm", ""},
                     {"A", 300, 1000, 1000, {}, "custom_a", ""},
                     {"A4", kPaperA4, 2100, 2970, {}, "iso_a4_210x297mm", ""}};
    p.caps.sources = {{"手动进纸 2", 257, "manual-2", ""},
                      {"手动进纸", kSourceManual, "manual", ""},
                      {"纸盒", 258, "tray-1", ""}};
    struct Case {
        const char *name;
        int code;
    } papers[] = {{"B5", kPaperB5}, {"iso b5", 34}, {"A", 300}, {"a4", kPaperA4}, {"ISO", 34}};
    for (const Case &c : papers) {
        device.reset();
        ASSERT_TRUE(Device().SelectPaper(c.name)) << c.name;
        EXPECT_EQ(Device().Mode()->paper_size, c.code) << c.name;
    }
    Case sources[] = {{"手动进纸", kSourceManual}, {"手动", 257}, {"纸盒", 258}};
    for (const Case &c : sources) {
        device.reset();
        ASSERT_TRUE(Device().SelectSource(c.name)) << c.name;
        EXPECT_EQ(Device().Mode()->default_source, c.code) << c.name;
    }
}

TEST_F(DeviceTest, ResetSourceAndOrientationGoesBackToThePrintersDefaults) {
    Device().SelectSource("手动");
    Device().Mode()->orientation = kLandscape;
    // Going back to the defaults counts as a change of the mode, so ModeChanged is true
    // afterwards.
    Device().ResetSourceAndOrientation();
    EXPECT_EQ(Device().Mode()->orientation, kPortrait);
    EXPECT_EQ(Device().Mode()->default_source, backend->printers[2].caps.default_source);
    EXPECT_TRUE(Device().ModeChanged());
}

TEST_F(DeviceTest, SortedListsServeLaterLookups) {
    // "a" is contained in A3 (first as listed) and in "Legal"... once sorted,
    // the first match is A3 still, but "l" finds Legal before Letter.
    Device().SortPapers();
    std::vector<std::string> names;
    for (const Paper &p : Device().Papers()) {
        names.push_back(p.name);
    }
    // Sorting reorders the device's own paper list by name, and user paper gets no special place.
    EXPECT_EQ(names,
              (std::vector<std::string>{"A3", "A4", "A5", "B5", "Custom", "Legal", "Letter"}));
    Device().SelectPaper("l");
    EXPECT_EQ(Device().Mode()->paper_size, kPaperLegal);
}

TEST_F(DeviceTest, SetCopiesTakesOnlyCountsBelowTheMaximum) {
    // The maximum is 100 and is itself refused. A refused count is not cut down to the limit: the
    // mode keeps its 1.
    struct Case {
        int n;
        int expected;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {99, 99}, {100, 1}, {5000, 1}};
    for (const Case &c : cases) {
        device.reset();
        Device().SetCopies(c.n);
        EXPECT_EQ(Device().Mode()->copies, c.expected) << c.n;
    }
}

TEST_F(DeviceTest, SetPaperSize) {
    // Sizes are in tenths of a millimetre. If width and length are both nonzero, they decide and
    // the code is ignored: 1500 by 1000 gives user paper of 150 by 100 mm. If either is 0, the
    // code decides. A size outside the limits or a code the printer lacks keeps A4 with no user
    // size.
    struct Case {
        int code, width, length;
        int size, w, l;  // device mode afterwards
    } cases[] = {
        {kPaperA4, 1500, 1000, kUserPaper, 1500, 1000},  // user size within the limits
        {kPaperA4, 50, 1000, kPaperA4, 0, 0},            // too narrow: nothing selected
        {kPaperA4, 1500, 20000, kPaperA4, 0, 0},         // too long
        {kPaperA5, 0, 0, kPaperA5, 0, 0},                // by code
        {kPaperA5, 0, 1000, kPaperA5, 0, 0},             // either 0: by code
        {70, 0, 0, kPaperA4, 0, 0},                      // a code the printer lacks
    };
    for (const Case &c : cases) {
        device.reset();
        // Cleared so that the flag checked below must come from SetPaperSize, which sets it even
        // when it refuses the size.
        Device().SetModeChanged(false);
        Device().SetPaperSize(c.code, c.width, c.length);
        const DeviceMode &m = *Device().Mode();
        EXPECT_EQ(m.paper_size, c.size) << c.code << " " << c.width << "x" << c.length;
        EXPECT_EQ(m.paper_width, c.w);
        EXPECT_EQ(m.paper_length, c.l);
        EXPECT_TRUE(Device().ModeChanged());
    }
}

TEST_F(DeviceTest, UserPaperIsNotTakenWhereThePrinterRefusesCustomSizes) {
    // The size is within the limits but is dropped, and the paper stays A4.
    backend->printers[2].caps.custom.allowed = false;
    Device().SetPaperSize(kPaperA4, 1500, 1000);
    EXPECT_EQ(Device().Mode()->paper_size, kPaperA4);
}

TEST_F(DeviceTest, OffsetsFollowPaperMarginsResolutionAndOrientation) {
    auto &caps = backend->printers[2].caps;
    caps.resolution = {300, 600};
    for (Paper &p : caps.papers) {
        p.margins = {254, 127, 0, 508};  // 1 inch left, 0.5 top, 2 bottom
    }
    EXPECT_EQ(Device().GetResolution().x, 300);
    PrintableOffset portrait = Device().Offset();
    EXPECT_EQ(portrait.x, 300);
    EXPECT_EQ(portrait.y, 300);
    Device().Mode()->orientation = kLandscape;
    PrintableOffset landscape = Device().Offset();
    EXPECT_EQ(landscape.x, 600);  // the portrait bottom margin
    EXPECT_EQ(landscape.y, 600);  // the portrait left margin
    // All four sides turn with the page.
    const Margins m = Device().PaperMargins();
    EXPECT_EQ(m.left, 508);
    EXPECT_EQ(m.top, 254);
    EXPECT_EQ(m.right, 127);
    EXPECT_EQ(m.bottom, 0);
    EXPECT_EQ(Device().BackendKind(), "scripted");
}

TEST_F(DeviceTest, APrinterWithoutPapersListsNone) {
    backend->printers[2].caps.papers.clear();
    // An empty paper list is not a failed description, so the printer can still be queried.
    EXPECT_TRUE(Device().PrepareForQueries());
    EXPECT_TRUE(Device().Papers().empty());
    EXPECT_FALSE(Device().SelectPaper("A4"));
}

TEST_F(DeviceTest, ADescriptionThatFailsMakesThePrinterUnqueryable) {
    // The printer is still listed and selected by name; what fails is reading its papers, sources
    // and other abilities.
    backend->printers[2].describe_fails = true;
    EXPECT_EQ(Device().DeviceName(), "Office");
    EXPECT_FALSE(Device().PrepareForQueries());
    EXPECT_TRUE(Device().Sources().empty());
}

TEST_F(DeviceTest, StatusByNameAndJoinedName) {
    backend->printers[0].status = PrinterStatus{true, true, status::kPaused, "paused"};
    EXPECT_EQ(Device().QueryStatus("HP LaserJet").status_word, status::kPaused);
    EXPECT_EQ(Device().QueryStatus("HP LaserJet on USB001").status_word, status::kPaused);
    EXPECT_EQ(Device().QueryStatus("Office").status_word, 0u);
    EXPECT_FALSE(Device().QueryStatus("Missing").opened);
}

TEST_F(DeviceTest, SubmittedJobsCarryTheDeviceModeOneJobPerCopy) {
    Device().SelectPaper("A5");
    Device().SelectSource("手动");
    Device().Mode()->orientation = kLandscape;
    // Two copies of pages 2 to 3 become two jobs, each with the full range and a copy count of 1,
    // so the copies are not multiplied a second time by the printer.
    JobResult r = Device().SubmitPdf("月报", std::vector<uint8_t>(10, 'x'), 2, PageRange{2, 3});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(backend->jobs.size(), 2u);
    for (const RecordedJob &job : backend->jobs) {
        EXPECT_EQ(job.printer, "Office");
        EXPECT_EQ(job.title, "月报");
        EXPECT_EQ(job.copies, 1);
        EXPECT_EQ(job.paper.code, kPaperA5);
        EXPECT_EQ(job.orientation, kLandscape);
        // A job may carry no source and no range, so both are checked before they are read.
        ASSERT_TRUE(job.source);
        EXPECT_EQ(job.source->code, kSourceManual);
        ASSERT_TRUE(job.range);
        EXPECT_EQ(job.range->first, 2);
        EXPECT_EQ(job.range->last, 3);
        EXPECT_EQ(job.pdf_bytes, 10u);
    }
}

TEST_F(DeviceTest, UserPaperJobsCarryTheUserSizeAndFailuresComeBack) {
    // With both measures given the code does not matter, so 0 will do.
    Device().SetPaperSize(0, 1500, 1000);
    ASSERT_TRUE(Device().SubmitPdf("t", {'x'}).ok);
    EXPECT_EQ(backend->jobs.back().paper.code, kUserPaper);
    EXPECT_EQ(backend->jobs.back().paper.width, 1500);
    EXPECT_EQ(backend->jobs.back().paper.length, 1000);

    // The shared backend makes this take effect on the device in use, and its text reaches the
    // caller unchanged.
    backend->printers[2].submit_error = "refused";
    JobResult r = Device().SubmitPdf("t", {'x'});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "refused");
}

// A user paper the printer does not take (no user sizes at all, or outside
// its range) fails before anything is submitted, naming printer and paper;
// a printer that lists no papers at all (nothing known of it) is not judged.
TEST_F(DeviceTest, AUserPaperThePrinterCannotTakeIsRefusedBeforeSubmitting) {
    struct Case {
        const char *name;
        bool allowed;
        int width, length;
        bool papers_known;
        const char *error;  // empty: submitted
    } cases[] = {
        {"within the range", true, 1500, 1000, true, ""},
        {"no user sizes", false, 1500, 1000, true,
         "当前打印机:[Office]不支持纸张:[自定义 150 x 100 毫米]！"},
        {"too long", true, 2000, 5005, true,
         "当前打印机:[Office]不支持纸张:[自定义 200 x 500.5 毫米]！"},
        {"nothing known of the printer", false, 1500, 1000, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend->jobs.clear();
        device.reset();
        PrinterCaps &caps = backend->printers[2].caps;
        caps = PdfPrinterCaps();
        caps.custom = CustomPaperLimits{c.allowed, 100, 100, 3000, 4000, {}};
        if (!c.papers_known)
            caps.papers.clear();
        ASSERT_NE(Device().Mode(), nullptr);
        // As the settings write a stored user paper: into the device mode.
        Device().Mode()->paper_size = kUserPaper;
        Device().Mode()->paper_width = c.width;
        Device().Mode()->paper_length = c.length;
        const JobResult r = Device().SubmitPdf("t", {'x'});
        EXPECT_EQ(r.ok, *c.error == 0);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(backend->jobs.size(), *c.error == 0 ? 1u : 0u);
    }
}

// Stored names may be the print system's: the PWG keyword or its localized
// label. Exact names of any kind win over contained ones; a contained name
// is looked for in the page setup's names before the print system's.
TEST_F(DeviceTest, PaperAndSourceAnswerToThePrintSystemsNamesToo) {
    ScriptedPrinter &p = backend->printers[2];
    p.caps.papers = {{"A5", kPaperA5, 1480, 2100, {}, "iso_a5_148x210mm", "A5"},
                     {"ISOB5", 34, 1760, 2500, {}, "iso_b5_176x250mm", "B5 (ISO)"},
                     {"B5", kPaperB5, 1820, 2570, {}, "jis_b5_182x257mm", "B5 (JIS)"},
                     {"A4", kPaperA4, 2100, 2970, {}, "iso_a4_210x297mm", "A4"}};
    p.caps.sources = {{"纸盒1", 257, "tray-1", "Tray 1"},
                      {"纸盒2", 258, "tray-2", "Tray 2"},
                      {"手动进纸", kSourceManual, "manual", "Manual Feed"}};
    struct Case {
        const char *name;
        int code;  // 0: not found
    } papers[] = {{"iso_a5_148x210mm", kPaperA5},
                  {"ISO_B5_176X250MM", 34},
                  {"b5 (jis)", kPaperB5},
                  {"jis_b5", kPaperB5},
                  {"iso", 34},
                  {"A0", 0}},
      sources[] = {{"tray-2", 258},
                   {"TRAY 1", 257},
                   {"Tray2", 258},
                   {"ByPassTray", 0},
                   {"manual", kSourceManual},
                   {"Manual Feed", kSourceManual},
                   {"Feed", kSourceManual},
                   {"tray-3", 0}};
    for (const Case &c : papers) {
        SCOPED_TRACE(c.name);
        device.reset();
        EXPECT_EQ(Device().SelectPaper(c.name), c.code != 0);
        EXPECT_EQ(Device().Mode()->paper_size, c.code != 0 ? c.code : kPaperA4);
    }
    for (const Case &c : sources) {
        SCOPED_TRACE(c.name);
        device.reset();
        const int before = Device().Mode()->default_source;
        EXPECT_EQ(Device().SelectSource(c.name), c.code != 0);
        EXPECT_EQ(Device().Mode()->default_source, c.code != 0 ? c.code : before);
    }
    device.reset();
    Device().SelectSource("tray-2");
    EXPECT_EQ(Device().SourceName(), "纸盒2");
    EXPECT_EQ(Device().PaperName(), "A4");
}

// What a printer offers is read once while the print system reports the
// queue unchanged (the same revision), and again when it changed.
TEST_F(DeviceTest, APrintersOfferIsReadAgainOnlyWhenItsQueueChanged) {
    backend->printers[2].entry.revision = "1";
    Device().PrepareForQueries();
    const int first = backend->describe_calls;
    Device().Refresh();
    Device().PrepareForQueries();
    EXPECT_EQ(backend->describe_calls, first);
    backend->printers[2].entry.revision = "2";
    backend->printers[2].caps.papers.resize(1);
    Device().Refresh();
    EXPECT_EQ(Device().Papers().size(), 1u);
    EXPECT_EQ(backend->describe_calls, first + 1);
    // Without a revision nothing can be kept.
    backend->printers[2].entry.revision.clear();
    Device().Refresh();
    Device().PrepareForQueries();
    EXPECT_EQ(backend->describe_calls, first + 2);
}

// A raw queue's printer gets the pages as laid out: the job says so.
TEST_F(DeviceTest, JobsSayWhetherTheServerConvertsForThePrinter) {
    for (bool converts : {true, false}) {
        backend->jobs.clear();
        backend->printers[2].caps.server_converts = converts;
        device.reset();
        ASSERT_TRUE(Device().SubmitPdf("t", {'x'}).ok);
        ASSERT_EQ(backend->jobs.size(), 1u);
        EXPECT_EQ(backend->jobs[0].server_converts, converts);
    }
}

TEST(BackendNames, ParsesTheEnvironmentValue) {
    // An unset variable gives both backends, while an empty one gives none. Names are trimmed and
    // read without regard to letter case; their order is kept, and repeated or unknown names are
    // dropped.
    struct Case {
        const char *value;
        std::vector<std::string> names;
    } cases[] = {
        {nullptr, {"cups", "pdf"}},
        {"", {}},
        {"none", {}},
        {" NONE ", {}},
        {"pdf", {"pdf"}},
        {" PDF , cups ", {"pdf", "cups"}},
        {"pdf,pdf,bogus,,", {"pdf"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ParseBackendNames(c.value), c.names) << (c.value ? c.value : "(unset)");
    }
}

TEST(ProcessWideDevice, ComesFromTheEnvironmentOrFromTheTest) {
    // The variable takes effect through ResetFromEnvironment, so each change here is followed by
    // that call before the device is used.
    setenv("QRP_PRINTERS", "none", 1);
    PrinterDevice::ResetFromEnvironment();
    EXPECT_TRUE(PrinterDevice::Instance().Printers().empty());

    setenv("QRP_PRINTERS", "pdf", 1);
    PrinterDevice::ResetFromEnvironment();
    EXPECT_EQ(PrinterDevice::Instance().Printers(), std::vector<std::string>{"PDF"});

    auto scripted = std::make_shared<ScriptedBackend>();
    scripted->printers.push_back(StandardScriptedPrinter("S"));
    // The backends given here replace those from the environment, although the variable still says
    // "pdf".
    PrinterDevice::ResetForTesting({scripted});
    EXPECT_EQ(PrinterDevice::Instance().DeviceName(), "S");
    // The variable goes first and the device is rebuilt after it, so that later tests in this
    // process get neither the scripted printer nor the "pdf" setting.
    unsetenv("QRP_PRINTERS");
    PrinterDevice::ResetFromEnvironment();
}

}  // namespace
}  // namespace qrp::device
