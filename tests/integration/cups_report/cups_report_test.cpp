// A list report printed by the report job on a queue of the private CUPS
// server (scripts/cups-test-server.sh): paper, orientation, copies and page
// range reach the print system. Skipped when CUPS_SERVER is not set.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/cups_backend.h"
#include "device/printer_device.h"
#include "host/dataset_handle.h"
#include "job/report_job.h"
#include "settings/printer_settings.h"

namespace qrp::job {
namespace {

// One queue per test: the tests run at the same time and each queue writes
// one output file.
constexpr const char *kQueue = "test-pdf-report";
constexpr const char *kRangeQueue = "test-pdf-report-range";
constexpr const char *kCliQueue = "test-pdf-report-cli";

// Precondition: QRP_CUPS_TEST_DIR is set, because a std::string cannot be built from the null that
// getenv returns otherwise. The fixture's SetUp skips the test before any caller gets here without
// it.
std::string Output(const std::string &queue) {
    return std::string(std::getenv("QRP_CUPS_TEST_DIR")) + "/out/" + queue + ".pdf";
}

// Reads one job number per line, so "12\n13\n" gives {12, 13}. Empty lines are dropped, and atoi
// turns a line without a leading number into 0.
std::vector<int> JobIds(const std::string &text) {
    std::vector<int> ids;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            ids.push_back(std::atoi(line.c_str()));
    return ids;
}

// Waits until the jobs are final; true when all completed.
bool WaitCompleted(const std::string &queue, const std::vector<int> &ids) {
    // 300 rounds with 50 ms pauses bound the wait to about 15 seconds, plus the time the queries
    // take.
    for (int attempt = 0; attempt < 300; ++attempt) {
        cups_job_t *jobs = nullptr;
        // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL keeps finished jobs in the
        // answer; a list of active jobs alone would lose a job just as it completes. On an error n
        // is -1, the inner loop does not run, and the next round asks again.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        int completed = 0, final = 0;
        for (int id : ids) {
            for (int i = 0; i < n; ++i) {
                if (jobs[i].id != id)
                    continue;
                // The IPP states are ordered: pending, held and processing lie below stopped;
                // canceled, aborted and completed lie above it. A stopped job therefore ends the
                // wait too, as a failure, instead of using up all rounds.
                if (jobs[i].state >= IPP_JSTATE_STOPPED)
                    ++final;
                if (jobs[i].state == IPP_JSTATE_COMPLETED)
                    ++completed;
            }
        }
        cupsFreeJobs(n, jobs);
        // With two ids, one completed and one aborted, final is 2 and completed is 1, so the
        // result is false at once. An empty id list gives true in the first round, which is why
        // the tests check the number of ids first.
        if (final == static_cast<int>(ids.size()))
            return completed == final;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string PdfInfo(const std::string &path) {
    std::string out;
    // Error output is merged in, so a failing pdfinfo shows its message in the test's failure
    // text.
    FILE *p = popen(("pdfinfo '" + path + "' 2>&1").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

// Each test changes fields of job.PrintConfig, calls Print, waits for the returned ids and only
// then reads the queue's PDF, which is not complete earlier.
class ListReportOnCups : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("CUPS_SERVER") || !std::getenv("QRP_CUPS_TEST_DIR"))
            GTEST_SKIP() << "CUPS_SERVER is not set: start scripts/cups-test-server.sh";
        device::PrinterDevice::ResetForTesting({std::make_shared<device::CupsBackend>()});
        const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
        char *msg = nullptr;
        data = qrp_dataset_open_csv((samples + "list/data.csv").c_str(), &msg);
        ASSERT_NE(data, nullptr) << msg;
        free(msg);
        job.SetTemplateFile(samples + "blank.rav");
        job.ConfigFile = samples + "list/report.xml";
        job.SettingsFile = samples + "list/settings.xml";
        job.Preview = false;
        job.ShowSetup = false;
        // Read before the test body runs, so that a test overrides single fields and keeps the
        // rest as this call left them.
        settings::ReadPrinterSettings(job.SettingsFile, job.ConfigFile, job.PrintConfig);
    }
    // Runs after a skipped or failed SetUp as well, when data may still be null.
    void TearDown() override {
        if (data)
            qrp_dataset_free(data);
        device::PrinterDevice::ResetFromEnvironment();
    }
    std::vector<int> Print(const std::string &queue) {
        job.PrintConfig.DriverName = queue;
        // Emptied before printing, so that a PDF left by an earlier run cannot satisfy the checks.
        std::ofstream(Output(queue), std::ios::trunc).close();
        std::string msg;
        // EXPECT, not ASSERT: the fatal macros need a function returning void. The caller's check
        // on the number of ids ends the test instead.
        EXPECT_TRUE(job.Prepare(msg)) << msg;
        job.SetDataSet(host::FromHandle(data));
        EXPECT_TRUE(job.Run(msg)) << msg;
        return JobIds(job.LastOutput);
    }

    QrpDataSet *data = nullptr;
    TRvReport job;
};

TEST_F(ListReportOnCups, A5LandscapeWithTwoCopiesArrivesAsTwoJobs) {
    job.PrintConfig.Paper = "A5";
    job.PrintConfig.Orient = 1;
    job.PrintConfig.Copies = 2;
    const std::vector<int> ids = Print(kQueue);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_TRUE(WaitCompleted(kQueue, ids));
    const std::string info = PdfInfo(Output(kQueue));  // the file holds the last job
    EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
    // 300 rows in about 0.23-inch lines on A5 landscape take many pages.
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // Skips the six characters of "Pages:"; atoi passes over the padding spaces that follow.
    EXPECT_GT(std::atoi(info.c_str() + at + 6), 10) << info;
}

TEST_F(ListReportOnCups, APageRangePrintsOnlyThosePages) {
    // The range includes both ends: pages 2 to 3 make the two pages expected below.
    job.PrintConfig.RangeType = 1;
    job.PrintConfig.PageFrom = 2;
    job.PrintConfig.PageTo = 3;
    const std::vector<int> ids = Print(kRangeQueue);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(WaitCompleted(kRangeQueue, ids));
    const std::string info = PdfInfo(Output(kRangeQueue));
    // The run of spaces is pdfinfo's column padding and part of the match.
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

// The command line lists the server's queues beside the built-in printer.
TEST(QuorprintPrintersOnCups, ListsTheQueuesAndThePdfPrinter) {
    if (!std::getenv("CUPS_SERVER"))
        GTEST_SKIP() << "CUPS_SERVER is not set: start scripts/cups-test-server.sh";
    std::string out;
    FILE *p = popen("QRP_PRINTERS=cups,pdf '" QUORPRINT "' printers 2>&1", "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    ASSERT_NE(p, nullptr);
    // pclose returns the wait status, which is 0 only for a normal exit with code 0.
    EXPECT_EQ(pclose(p), 0) << out;
    for (const char *name : {"test-pdf on file://", "test-disabled", "PDF  [pdf]", "纸盒2", "A5"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_NE(out.find("test-disabled on file:///dev/null  [cups]  不可用"), std::string::npos)
        << out;
}

// quorprint print tells where the job went: the queue, the job number the
// print system gave it and the paper it was sent with.
TEST(QuorprintPrintOnCups, SaysTheQueueTheJobNumberAndThePaper) {
    if (!std::getenv("CUPS_SERVER"))
        GTEST_SKIP() << "CUPS_SERVER is not set: start scripts/cups-test-server.sh";
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir_template[] = "/tmp/qrp-cups-print-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // the command starts.
    std::ofstream(dir + "/settings.xml")
        << "<PrinterSet><Report><Name>report.xml</Name><Printer><DriverName>" << kCliQueue
        << "</DriverName><Paper>A5</Paper></Printer></Report></PrinterSet>\n";
    std::ifstream config(samples + "list/report.xml", std::ios::binary);
    std::ofstream(dir + "/report.xml", std::ios::binary) << config.rdbuf();
    const std::string command = "QRP_PRINTERS=cups,pdf '" QUORPRINT "' print --template '" +
                                samples + "blank.rav' --config '" + dir +
                                "/report.xml' --settings '" + dir + "/settings.xml' --data '" +
                                samples + "list/data.csv' 2>&1";
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    const std::string prefix = std::string("已打印：打印机 ") + kCliQueue + " 的队列，任务 ";
    // rfind with position 0 matches only at the very start, so output before the message, warnings
    // included, fails the test.
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    const int id = std::atoi(out.c_str() + prefix.size());
    EXPECT_GT(id, 0) << out;
    EXPECT_NE(out.find("，纸张 A5\n"), std::string::npos) << out;
    EXPECT_TRUE(WaitCompleted(kCliQueue, {id})) << out;
    std::remove((dir + "/settings.xml").c_str());
    std::remove((dir + "/report.xml").c_str());
    // rmdir removes only an empty directory, so both files go first.
    rmdir(dir.c_str());
}

}  // namespace
}  // namespace qrp::job
