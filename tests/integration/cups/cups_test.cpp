// The CUPS backend against the private test server (scripts/cups-test-server.sh);
// skipped when CUPS_SERVER is not set.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "device/cups_backend.h"
#include "device/printer_device.h"
#include "quorreportprint.h"
#include "settings/printer_status.h"

namespace qrp::device {
namespace {

// The page counts asserted below follow from this document: printed whole it gives 3 pages, and
// the range 2 to 3 gives 2.
const std::string kFixture = std::string(QRP_FIXTURES) + "/device/three-pages.pdf";

// Reads QRP_CUPS_TEST_DIR without a null check of its own, so call it only from test bodies, which
// run after SetUp has found the variable set.
std::string OutputOf(const std::string &queue) {
    return std::string(std::getenv("QRP_CUPS_TEST_DIR")) + "/out/" + queue + ".pdf";
}

// Waits until every job is final (completed or stopped); its states by id.
std::map<int, int> WaitForJobs(const std::string &queue, const std::vector<std::string> &ids) {
    std::map<int, int> states;
    // At most 200 rounds with 50 ms between them, so about ten seconds plus the server's own time.
    // On a timeout the last states seen are returned, and the caller's check of the state has to
    // notice.
    for (int attempt = 0; attempt < 200; ++attempt) {
        cups_job_t *jobs = nullptr;
        // On an error the count is -1: the loop over the jobs does not run, the ids keep state 0
        // and the next round asks again.
        int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        states.clear();
        bool done = true;
        for (const std::string &id : ids) {
            // A job the server does not list keeps 0, which is below IPP_JSTATE_STOPPED, so it
            // counts as unfinished and is waited for.
            int state = 0;
            for (int i = 0; i < n; ++i) {
                if (jobs[i].id == std::stoi(id)) {
                    state = jobs[i].state;
                }
            }
            states[std::stoi(id)] = state;
            // The IPP states are ordered: pending, held and processing are 3 to 5, stopped is 6,
            // and canceled, aborted and completed are 7 to 9. The wait therefore ends on failed
            // jobs too, and callers must compare with IPP_JSTATE_COMPLETED themselves.
            done = done && state >= IPP_JSTATE_STOPPED;
        }
        cupsFreeJobs(n, jobs);
        if (done) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return states;
}

// Returns what pdfinfo prints, its error text included, so that a failed check can show why. The
// path stands in single quotes in the shell command and must not contain one. The result is empty
// when the command cannot be started.
std::string PdfInfo(const std::string &path) {
    std::string out;
    std::string cmd = "pdfinfo '" + path + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) {
        out += buf;
    }
    if (p) {
        pclose(p);
    }
    return out;
}

// The printer device is one shared instance, so the selected printer and its mode would carry over
// from test to test. SetUp therefore replaces it with one that has the CUPS backend alone, and
// TearDown rebuilds it from the environment.
class CupsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs.
        if (!std::getenv("CUPS_SERVER") || !std::getenv("QRP_CUPS_TEST_DIR")) {
            GTEST_SKIP() << "CUPS_SERVER is not set: start scripts/cups-test-server.sh";
        }
        PrinterDevice::ResetForTesting({std::make_shared<CupsBackend>()});
    }
    void TearDown() override { PrinterDevice::ResetFromEnvironment(); }
    PrinterDevice &Device() { return PrinterDevice::Instance(); }
};

TEST_F(CupsTest, ListsTheQueuesWithTheDefaultSelected) {
    // Compared as a set: the order of the queues does not matter, and further queues on the server
    // do no harm.
    std::set<std::string> names(Device().Printers().begin(), Device().Printers().end());
    for (const char *q : {"test-pdf", "test-null", "test-disabled", "test-reject"}) {
        EXPECT_TRUE(names.count(q)) << q;
    }
    EXPECT_EQ(Device().DeviceName(), "test-pdf");
    EXPECT_EQ(Device().DisplayName(), "test-pdf on file://" + OutputOf("test-pdf"));
    EXPECT_TRUE(Device().SelectPrinter("TEST-NULL on file:///dev"));
    EXPECT_EQ(Device().DeviceName(), "test-null");
}

TEST_F(CupsTest, PapersSourcesAndDefaultsOfThePrinter) {
    ASSERT_TRUE(Device().PrepareForQueries());
    std::map<std::string, Paper> papers;
    for (const Paper &p : Device().Papers()) {
        papers[p.name] = p;
    }
    for (const char *n : {"A4", "A3", "A5", "Letter", "Legal", "B5", "ISOB5", "Env10", "Custom"}) {
        EXPECT_TRUE(papers.count(n)) << n;
    }
    // Indexing the map with a missing name adds an empty Paper, so an absent paper shows as a
    // wrong value here and not as a crash.
    EXPECT_EQ(papers["A4"].code, kPaperA4);
    // Lengths are in tenths of a millimetre: A4 is 210 by 297 mm.
    EXPECT_EQ(papers["A4"].width, 2100);
    EXPECT_EQ(papers["A4"].length, 2970);
    EXPECT_EQ(papers["B5"].code, kPaperB5);
    EXPECT_EQ(papers["Letter"].code, kPaperLetter);
    // Points become tenths of a millimetre by 254 / 72, rounded to the nearest: 18 pt is 63.5 and
    // gives 64, 24 pt is 84.7 and gives 85.
    EXPECT_EQ(papers["A4"].margins.left, 64);  // 18 pt
    EXPECT_EQ(papers["A4"].margins.top, 85);   // 24 pt

    std::vector<std::string> sources;
    for (const PaperSource &s : Device().Sources()) {
        sources.push_back(s.name);
    }
    EXPECT_EQ(sources, (std::vector<std::string>{"自动选择", "手动进纸", "纸盒1", "纸盒2"}));

    EXPECT_EQ(Device().Mode()->paper_size, kPaperA4);
    EXPECT_EQ(Device().Mode()->default_source, kSourceAuto);
    EXPECT_EQ(Device().GetResolution().x, 600);
    // The value agrees with the left margin after its rounding to 64 tenths: 6.4 / 25.4 * 600 is
    // 151.2, hence 151, where the unrounded 6.35 mm would give 150.
    EXPECT_EQ(Device().Offset().x, 151);  // 6.35 mm at 600 dpi
    ASSERT_TRUE(Device().CustomLimits());
    EXPECT_EQ(Device().CustomLimits()->max_width, 4202);
}

TEST_F(CupsTest, A5LandscapeWithTwoCopiesIsTwoJobs) {
    ASSERT_TRUE(Device().SelectPrinter("test-pdf-copies"));
    ASSERT_TRUE(Device().SelectPaper("A5"));
    Device().Mode()->orientation = kLandscape;
    // Empties the output file first, so that a document left by an earlier run cannot satisfy the
    // checks below.
    std::ofstream(OutputOf("test-pdf-copies"), std::ios::trunc).close();
    JobResult r = Device().SubmitPdfFile("销售月报", kFixture, 2);
    ASSERT_TRUE(r.ok) << r.error;
    // One id for each copy, as decimal text that WaitForJobs turns into numbers.
    ASSERT_EQ(r.outputs.size(), 2u);
    auto states = WaitForJobs("test-pdf-copies", r.outputs);
    for (auto [id, state] : states) {
        EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << "job " << id;
    }
    // Each job writes the whole document; the file holds the last one.
    std::string info = PdfInfo(OutputOf("test-pdf-copies"));
    // The blanks belong to pdfinfo's column layout and must match exactly.
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    // A5 is 148 by 210 mm, or 420 by 595 points, so the wider side first means landscape.
    EXPECT_NE(info.find("595 x 420 pts (A5)"), std::string::npos) << info;
    EXPECT_NE(info.find("Page rot:        270"), std::string::npos) << info;
    // WaitForJobs keeps only the states, so the jobs are listed again for their titles. Both ids
    // must carry the Chinese title unchanged.
    cups_job_t *jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "test-pdf-copies", 0, CUPS_WHICHJOBS_ALL);
    int titled = 0;
    for (int i = 0; i < n; ++i) {
        for (const std::string &id : r.outputs) {
            if (jobs[i].id == std::stoi(id) && std::string(jobs[i].title) == "销售月报") {
                ++titled;
            }
        }
    }
    cupsFreeJobs(n, jobs);
    EXPECT_EQ(titled, 2);
}

TEST_F(CupsTest, APageRangePrintsOnlyThosePages) {
    ASSERT_TRUE(Device().SelectPrinter("test-pdf-range"));
    std::ofstream(OutputOf("test-pdf-range"), std::ios::trunc).close();
    // Both ends of the range are included: 3 - 2 + 1 = 2 pages.
    JobResult r = Device().SubmitPdfFile("range", kFixture, 1, PageRange{2, 3});
    ASSERT_TRUE(r.ok) << r.error;
    auto states = WaitForJobs("test-pdf-range", r.outputs);
    // A single copy is one job, so the first entry is the one to check.
    EXPECT_EQ(states.begin()->second, IPP_JSTATE_COMPLETED);
    std::string info = PdfInfo(OutputOf("test-pdf-range"));
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;
}

TEST_F(CupsTest, ARejectingQueueRefusesTheJob) {
    ASSERT_TRUE(Device().SelectPrinter("test-reject"));
    // The refusal comes back from the submission itself, so there is no job to wait for.
    JobResult r = Device().SubmitPdfFile("refused", kFixture);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(CupsTest, StatusMessagesOfUnusablePrinters) {
    struct Case {
        const char *name;
        bool ok;
        const char *msg;
    } cases[] = {
        {"test-null", true, ""},
        {"test-disabled", false, "当前打印机:[test-disabled]当前状态信息:不可用！"},
        {"test-reject", false, "当前打印机:[test-reject]当前状态信息:不可用！"},
        {"no-such-queue", false, "没有找到当前打印机:[no-such-queue]！"},
    };
    for (const Case &c : cases) {
        // A fresh string for each case: for the usable printer the comparison below also shows
        // that no text was written.
        std::string msg;
        EXPECT_EQ(settings::CheckPrinterStatus(c.name, msg), c.ok) << c.name;
        EXPECT_EQ(msg, c.msg);
    }
}

TEST_F(CupsTest, AServerThatDoesNotAnswerCannotBeQueried) {
    Device().Printers();
    // Nothing is expected to listen on port 1, so the connection fails at once.
    cupsSetServer("localhost:1");
    std::string msg;
    EXPECT_FALSE(settings::CheckPrinterStatus("test-null", msg));
    // Back to the default server before the message is checked. The expectations above do not
    // leave the function when they fail, so this line is reached either way and later tests find
    // the real server.
    cupsSetServer(nullptr);
    EXPECT_EQ(msg, "当前打印机:[test-null]没有联机！");
}

TEST_F(CupsTest, CheckPrinterOverASettingsFile) {
    // A writable array, because mkstemp puts the final name into it. The descriptor is closed at
    // once, as the file is used by its path.
    char path[] = "/tmp/qrp-cups-settings-XXXXXX";
    close(mkstemp(path));
    // Each call replaces the whole file, and the stream closes when the lambda returns, so
    // CheckPrinter reads complete contents.
    auto write = [&](std::initializer_list<const char *> printers) {
        std::ofstream out(path);
        out << "<PrinterSet>";
        for (const char *p : printers) {
            out << "<Report><Name>a.xml</Name><Printer><DriverName>" << p
                << "</DriverName></Printer></Report>";
        }
        out << "</PrinterSet>";
    };
    char *msg = nullptr;
    write({"test-disabled", "no-such-queue"});
    EXPECT_FALSE(CheckPrinter(path, &msg));
    ASSERT_NE(msg, nullptr);
    // With two unusable printers the message is the one for the last.
    EXPECT_STREQ(msg, "没有找到当前打印机:[no-such-queue]！");
    write({"test-reject", "test-null"});
    // One usable printer is enough for true. The message about the rejecting queue before it
    // remains, and the device ends up on the usable one.
    EXPECT_TRUE(CheckPrinter(path, &msg));
    EXPECT_STREQ(msg, "当前打印机:[test-reject]当前状态信息:不可用！");
    EXPECT_EQ(Device().DeviceName(), "test-null");
    std::free(msg);
    unlink(path);
}

// lpadmin against the private server; true when it succeeded.
bool Admin(const std::string &args) {
    // The arguments go to the shell as they are, and error output is dropped, so a failure shows
    // only in the result.
    return std::system(("lpadmin " + args + " 2>/dev/null").c_str()) == 0;
}

// The queue's PPD lists ISOB5 before B5 (JIS) and the trays 纸盒1, 纸盒2: a
// stored name that is a whole name takes that one.
TEST_F(CupsTest, ExactPaperAndSourceNamesWinOverContainedOnes) {
    ASSERT_TRUE(Device().SelectPrinter("test-pdf"));
    // No constant is used for this paper's code, so it is taken from the list by name; 0 means it
    // was not found.
    int iso_b5 = 0;
    for (const Paper &p : Device().Papers()) {
        if (p.name == "ISOB5") {
            iso_b5 = p.code;
        }
    }
    ASSERT_NE(iso_b5, 0);
    const struct {
        const char *name;
        int code;
    } papers[] = {{"B5", kPaperB5}, {"isob5", iso_b5}, {"a5", kPaperA5}, {"A4", kPaperA4}};
    // A search for contained names in list order would answer B5 with ISOB5, which comes first.
    // The lower-case entries show that whole names match in any letter case.
    for (const auto &c : papers) {
        ASSERT_TRUE(Device().SelectPaper(c.name)) << c.name;
        EXPECT_EQ(Device().Mode()->paper_size, c.code) << c.name;
    }
    std::map<std::string, int> sources;
    for (const PaperSource &s : Device().Sources()) {
        sources[s.name] = s.code;
    }
    ASSERT_TRUE(Device().SelectSource("纸盒2"));
    EXPECT_EQ(Device().Mode()->default_source, sources["纸盒2"]);
    ASSERT_TRUE(Device().SelectSource("纸盒"));  // contained: the first tray
    EXPECT_EQ(Device().Mode()->default_source, sources["纸盒1"]);
}

// A queue that appears while the host runs is found by the next request, and
// found by its name after its device URI changed.
TEST_F(CupsTest, QueuesAddedOrMovedAreFoundByTheNextRequest) {
    // The process id keeps the name apart from queues of other runs on the same server.
    const std::string queue = "test-late-" + std::to_string(getpid());
    char path[] = "/tmp/qrp-cups-late-XXXXXX";
    close(mkstemp(path));
    auto write = [&](const std::string &name) {
        std::ofstream(path) << "<PrinterSet><Report><Name>a.xml</Name><Printer><DriverName>" << name
                            << "</DriverName></Printer></Report></PrinterSet>";
    };
    char *msg = nullptr;
    write(queue);
    Device().Printers();  // the list as the host started
    EXPECT_FALSE(CheckPrinter(path, &msg));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg), "没有找到当前打印机:[" + queue + "]！");

    // After -p, the -E option enables the queue and makes it accept jobs; without it the new queue
    // would not be usable. Its output goes to /dev/null.
    ASSERT_TRUE(Admin("-p " + queue + " -E -v file:///dev/null -m drv:///sample.drv/generic.ppd"));
    EXPECT_TRUE(CheckPrinter(path, &msg)) << msg;
    EXPECT_EQ(Device().DeviceName(), queue);
    const std::string stored = Device().DisplayName();  // as the page setup stores it
    EXPECT_EQ(stored, queue + " on file:///dev/null");

    // The queue moves to another device: the stored name still finds it, in
    // another letter case too.
    const std::string moved = "file://" + OutputOf(queue);
    ASSERT_TRUE(Admin("-p " + queue + " -v " + moved));
    // Moves the selection away first, so that the device name below can only come from
    // CheckPrinter choosing the queue again.
    ASSERT_TRUE(Device().SelectPrinter("test-null"));
    write(stored);
    EXPECT_TRUE(CheckPrinter(path, &msg)) << msg;
    EXPECT_EQ(Device().DeviceName(), queue);
    EXPECT_EQ(Device().DisplayName(), queue + " on " + moved);
    ASSERT_TRUE(Device().SelectPrinter("test-null"));
    std::string upper = stored;
    // Only the queue name is put in upper case; the old device URI after it stays as stored. The
    // cast is needed because toupper is undefined for negative char values.
    for (size_t i = 0; i < queue.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    EXPECT_TRUE(Device().SelectPrinter(upper));
    EXPECT_EQ(Device().DeviceName(), queue);

    ASSERT_TRUE(Admin("-x " + queue));
    write(queue);
    EXPECT_FALSE(CheckPrinter(path, &msg));
    EXPECT_EQ(std::string(msg), "没有找到当前打印机:[" + queue + "]！");
    std::free(msg);
    unlink(path);
}

// A position report selects its user paper and manual feed; the printer is
// back on its own source and upright once the request is over. (Its queue
// takes user-defined paper: a printer that does not is refused the job.)
TEST_F(CupsTest, SourceAndOrientationAreBackAfterAPositionReport) {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    char path[] = "/tmp/qrp-cups-position-XXXXXX";
    close(mkstemp(path));
    std::ofstream(path) << "<PrinterSet><Report><Name>report.xml</Name><Printer><DriverName>"
                           "test-pdf-position</DriverName><Paper>custom</Paper><Orient>1</Orient>"
                           "</Printer></Report></PrinterSet>";
    ASSERT_TRUE(Device().SelectPrinter("test-pdf-position"));
    ASSERT_NE(Device().Mode(), nullptr);
    const int source = Device().Mode()->default_source;
    // If the printer already stood on manual feed, the comparison after printing could not tell a
    // restored source from one left behind.
    ASSERT_NE(source, kSourceManual);
    char *msg = nullptr;
    ASSERT_TRUE(PrintReport((samples + "blank.rav").c_str(),
                            (samples + "position/report.xml").c_str(), path, false, false, 0,
                            nullptr, nullptr, &msg, nullptr))
        << (msg ? msg : "");
    EXPECT_EQ(Device().DeviceName(), "test-pdf-position");
    EXPECT_EQ(Device().Mode()->default_source, source);
    EXPECT_EQ(Device().Mode()->orientation, kPortrait);
    std::free(msg);
    unlink(path);
}

}  // namespace
}  // namespace qrp::device
