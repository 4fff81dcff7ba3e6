// The printers offices have, against real print-system programs: IPP
// Everywhere printers (ippeveprinter, scripts/ipp-test-printers.sh) behind
// driverless, raw, model-less and class queues of the private CUPS server,
// and a queue of a second ("remote") server (scripts/cups-test-server.sh).
// What a printer received is read from the records the test printers keep
// beside every document.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/diagnostics.h"
#include "config/print_config.h"
#include "device/cups_backend.h"
#include "device/printer_device.h"
#include "quorreportprint.h"
#include "settings/printer_status.h"

namespace qrp::device {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kSamples = std::string(QRP_SOURCE_DIR) + "/samples/";

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

struct Ran {
    int status = -1;
    std::string output;
};

Ran Shell(const std::string &command) {
    Ran ran;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return ran;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        ran.output += buf;
    const int st = pclose(p);
    ran.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return ran;
}

std::string Quoted(const std::string &s) {
    return "'" + s + "'";
}

// A job as a test printer received it: its IPP attributes and the document.
struct Received {
    std::map<std::string, std::string> attributes;
    std::string document;
    std::string Attr(const std::string &name) const {
        auto it = attributes.find(name);
        return it == attributes.end() ? std::string() : it->second;
    }
};

std::vector<std::string> Spools() {
    const std::string dir = Env("QRP_IPP_TEST_DIR");
    return {dir + "/spool-a", dir + "/spool-b"};
}

// The records of the printers' spools (both, or the one of printer 'a'/'b').
std::set<std::string> RecordsNow(char printer = 0) {
    std::set<std::string> names;
    for (const std::string &spool : Spools()) {
        if (printer && spool.back() != printer)
            continue;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(spool, ec))
            if (e.path().extension() == ".env")
                names.insert(e.path().string());
    }
    return names;
}

// The first job named so that reached a test printer after `before`; none
// after a few seconds.
std::optional<Received> WaitReceived(const std::set<std::string> &before,
                                     const std::string &job_name, char printer = 0,
                                     int seconds = 8) {
    for (auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
        for (const std::string &record : RecordsNow(printer)) {
            if (before.count(record))
                continue;
            Received r;
            std::ifstream in(record);
            for (std::string line; std::getline(in, line);) {
                const size_t eq = line.find('=');
                if (eq != std::string::npos)
                    r.attributes[line.substr(0, eq)] = line.substr(eq + 1);
            }
            if (r.Attr("IPP_JOB_NAME") != job_name)
                continue;
            r.document = record.substr(0, record.size() - 4);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Width x height (points) and rotation of the document's first page.
std::string PageOf(const std::string &pdf) {
    const Ran info = Shell("pdfinfo " + Quoted(pdf));
    std::string size, rot;
    std::istringstream in(info.output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Page size:", 0) == 0) {
            double w = 0, h = 0;
            std::sscanf(line.c_str() + 10, "%lf x %lf", &w, &h);
            size = std::to_string(static_cast<int>(w + 0.5)) + "x" +
                   std::to_string(static_cast<int>(h + 0.5));
        } else if (line.rfind("Page rot:", 0) == 0) {
            rot = std::to_string(std::atoi(line.c_str() + 9));
        }
    }
    return size + " rot " + rot;
}

std::string WriteSettings(const std::string &name, const std::string &report,
                          const std::string &printer, const std::string &paper,
                          const std::string &bins, int orient) {
    const std::string path = (fs::temp_directory_path() / name).string();
    std::ofstream(path) << "<PrinterSet><Report><Name>" << report << "</Name><Printer><DriverName>"
                        << printer << "</DriverName><Paper>" << paper << "</Paper><Bins>" << bins
                        << "</Bins><Orient>" << orient
                        << "</Orient></Printer></Report></PrinterSet>";
    return path;
}

// quorprint prints one of the sample reports with those settings.
Ran PrintSample(const std::string &sample, const std::string &settings,
                const std::string &environment = "") {
    std::string data;
    if (sample == "list" || sample == "account")
        data = " --data " + Quoted(kSamples + sample + "/data.csv");
    if (sample == "position")
        data = " --params " + Quoted(kSamples + "position/params.txt");
    return Shell(environment + " QRP_PRINTERS=cups,pdf " + Quoted(QUORPRINT) + " print --quiet" +
                 " --template " + Quoted(kSamples + "blank.rav") + " --config " +
                 Quoted(kSamples + sample + "/report.xml") + " --settings " + Quoted(settings) +
                 data);
}

const char *TitleOf(const std::string &sample) {
    return sample == "list" ? "月度明细" : sample == "account" ? "客户卡片" : "送货单";
}

class OfficePrinters : public ::testing::Test {
  protected:
    void SetUp() override {
        // The suite's run starts these services; a test that cannot reach
        // them fails rather than passing unseen.
        ASSERT_FALSE(Env("CUPS_SERVER").empty()) << "start scripts/cups-test-server.sh";
        ASSERT_FALSE(Env("QRP_IPP_TEST_DIR").empty()) << "start scripts/ipp-test-printers.sh";
        ASSERT_FALSE(Env("QRP_REMOTE_CUPS_SERVER").empty())
            << "start scripts/cups-test-server.sh start-remote first";
        PrinterDevice::ResetForTesting({std::make_shared<CupsBackend>()});
    }
    void TearDown() override { PrinterDevice::ResetFromEnvironment(); }
    PrinterDevice &Device() { return PrinterDevice::Instance(); }
    // The names of the paper and source the device mode holds.
    std::string PaperName() {
        for (const Paper &p : Device().Papers())
            if (p.code == Device().Mode()->paper_size)
                return p.name;
        return {};
    }
    std::string SourceName() {
        for (const PaperSource &s : Device().Sources())
            if (s.code == Device().Mode()->default_source)
                return s.name;
        return {};
    }
};

// Every kind of queue shows the papers, sources and user sizes its printer
// takes: read from the printer (or from a class's members) where the server
// has no description of its own.
TEST_F(OfficePrinters, EveryKindOfQueueShowsItsPrintersPapersAndSources) {
    const std::vector<std::string> a_papers = {"A5", "ISOB5", "B5", "A4", "A3", "Custom"};
    const std::vector<std::string> a_sources = {"自动选择", "纸盒1", "纸盒2", "手动进纸"};
    const std::vector<std::string> b_papers = {"A5", "A4", "Letter", "Legal"};
    const std::vector<std::string> b_sources = {"主纸盒", "手送纸盒", "下层纸盒"};
    struct Case {
        const char *queue;
        std::vector<std::string> papers, sources;
        int custom_max_width;  // 0: no user-defined paper
        bool server_converts;
    } cases[] = {
        {"ipp-a", a_papers, a_sources, 2970, true},
        {"raw-a", a_papers, a_sources, 2970, false},
        {"ipp-b", b_papers, b_sources, 0, true},
        {"bare-b", b_papers, b_sources, 0, false},
        // What every member takes.
        {"class-ab", {"A5", "A4"}, {}, 0, true},
        {"remote-office",
         {"Env10", "A5", "ISOB5", "B5", "A4", "Letter", "Legal", "A3", "Custom"},
         {"自动选择", "手动进纸", "纸盒1", "纸盒2"},
         4202,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queue);
        ASSERT_TRUE(Device().SelectPrinter(c.queue));
        ASSERT_TRUE(Device().PrepareForQueries());
        std::vector<std::string> papers, sources;
        for (const Paper &p : Device().Papers())
            papers.push_back(p.name);
        for (const PaperSource &s : Device().Sources())
            sources.push_back(s.name);
        EXPECT_EQ(papers, c.papers);
        EXPECT_EQ(sources, c.sources);
        const auto custom = Device().CustomLimits();
        EXPECT_EQ(custom ? custom->max_width : 0, c.custom_max_width);
        for (const Paper &p : Device().Papers()) {
            if (p.name == "A4") {
                EXPECT_EQ(p.width, 2100);
                EXPECT_GT(p.margins.left, 0);  // the printer's own border
            }
        }
    }
}

// Stored papers and sources arrive at the printer as they should, on every
// kind of queue; landscape pages reach a raw queue's printer upright, with
// no request to turn them again.
TEST_F(OfficePrinters, WhatThePrinterReceivesForStoredPaperSourceAndOrientation) {
    struct Case {
        const char *name;
        const char *sample, *queue, *paper, *bins;
        int orient;
        // Parts of what the printer received (IPP_MEDIA or IPP_MEDIA_COL).
        const char *media, *source;
        const char *orientation;  // IPP_ORIENTATION_REQUESTED
        const char *page;         // the document's first page
    } cases[] = {
        {"list A5 tray 2 landscape, driverless", "list", "ipp-a", "A5", "纸盒2", 1,
         "x-dimension=14800 y-dimension=21000", "media-source=tray-2", "", "595x420 rot 270"},
        {"list A5 tray 2 landscape, raw", "list", "raw-a", "A5", "纸盒2", 1, "iso_a5_148x210mm",
         "tray-2", "", "595x420 rot 0"},
        {"account Letter by-pass tray, no model", "account", "bare-b", "Letter", "手送纸盒", 0,
         "na_letter_8.5x11in", "by-pass-tray", "", "612x792 rot 0"},
        {"position user paper, manual feed, driverless", "position", "ipp-a", "custom", "", 0,
         "x-dimension=21000 y-dimension=14000", "media-source=manual", "", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings =
            WriteSettings("qrp-office-" + std::to_string(getpid()) + "-" + std::to_string(++n),
                          "report.xml", c.queue, c.paper, c.bins, c.orient);
        const std::set<std::string> before = RecordsNow();
        const Ran ran = PrintSample(c.sample, settings);
        EXPECT_EQ(ran.status, 0) << ran.output;
        const std::optional<Received> got = WaitReceived(before, TitleOf(c.sample));
        ASSERT_TRUE(got) << "nothing reached a printer: " << ran.output;
        const std::string media = got->Attr("IPP_MEDIA") + " " + got->Attr("IPP_MEDIA_COL");
        EXPECT_NE(media.find(c.media), std::string::npos) << media;
        const std::string source = got->Attr("IPP_MEDIA_SOURCE") + " " + got->Attr("IPP_MEDIA_COL");
        EXPECT_NE(source.find(c.source), std::string::npos) << source;
        EXPECT_EQ(got->Attr("IPP_ORIENTATION_REQUESTED"), c.orientation);
        if (*c.page) {
            EXPECT_EQ(PageOf(got->document), c.page) << got->document;
        }
        fs::remove(settings);
    }
}

// A remote server's queue behind a raw queue prints on the remote printer
// with the stored paper and tray.
TEST_F(OfficePrinters, ARemoteQueuePrintsWithTheStoredPaperAndTray) {
    const std::string out = Env("QRP_REMOTE_CUPS_DIR") + "/out/office.pdf";
    std::ofstream(out, std::ios::trunc).close();
    const std::string settings = WriteSettings("qrp-office-remote-" + std::to_string(getpid()),
                                               "report.xml", "remote-office", "A5", "纸盒2", 0);
    const Ran ran = PrintSample("list", settings);
    EXPECT_EQ(ran.status, 0) << ran.output;
    std::string page;
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        page = PageOf(out);
        if (page.find("x") != std::string::npos && page.find("rot") != std::string::npos &&
            page.rfind(" rot", 0) != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(page, "420x595 rot 0");
    fs::remove(settings);
}

// A user paper on a printer without user sizes is refused before anything
// is submitted, with printer and paper named; nothing reaches the printer.
TEST_F(OfficePrinters, AUserPaperThePrinterCannotTakeFailsWithItsMessage) {
    const std::string settings = WriteSettings("qrp-office-custom-" + std::to_string(getpid()),
                                               "report.xml", "ipp-b", "custom", "", 0);
    const std::set<std::string> before = RecordsNow();
    const Ran ran = PrintSample("position", settings);
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_NE(ran.output.find("当前打印机:[ipp-b]不支持纸张:[自定义 210 x 140 毫米]！"),
              std::string::npos)
        << ran.output;
    EXPECT_EQ(ran.output.find("已打印"), std::string::npos) << ran.output;
    // (Printer A gets position reports from other tests meanwhile.)
    EXPECT_FALSE(WaitReceived(before, TitleOf("position"), 'b', 2).has_value());
    fs::remove(settings);
}

// A printer refusing a job at once (a paper it does not take, asked by the
// print system's own name) fails the print with the printer's reason.
TEST_F(OfficePrinters, AJobThePrinterRefusesIsReportedAsFailed) {
    PrintJob job;
    job.printer = "ipp-b";
    job.title = "refused-" + std::to_string(getpid());
    job.pdf_path = std::string(QRP_FIXTURES) + "/device/three-pages.pdf";
    job.paper.code = kUserPaper;
    job.paper.width = 1500;
    job.paper.length = 1000;
    CupsBackend backend;
    const JobResult result = backend.Submit(job);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("当前打印机:[ipp-b]拒绝了打印任务："), std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find("Printer cannot print with supplied options."), std::string::npos)
        << result.error;
}

// A class prints while one member can; one whose members are all stopped,
// and a queue whose printer does not answer, are not ready.
TEST_F(OfficePrinters, StoppedClassesAndPrintersThatDoNotAnswerAreNotReady) {
    std::string msg;
    EXPECT_TRUE(settings::CheckPrinterStatus("class-ab", msg)) << msg;
    EXPECT_FALSE(settings::CheckPrinterStatus("class-stopped", msg));
    EXPECT_EQ(msg, "当前打印机:[class-stopped]当前状态信息:不可用！");

    // The server takes a network printer for ready until a job fails to
    // reach it: the printer itself is asked.
    msg.clear();
    EXPECT_FALSE(settings::CheckPrinterStatus("ipp-dead", msg));
    EXPECT_EQ(msg, "当前打印机:[ipp-dead]当前状态信息:不可用！");
    EXPECT_TRUE(settings::CheckPrinterStatus("raw-a", msg)) << msg;
}

// The print system's names of papers and sources select them too, exact
// names before contained ones; a name the printer does not know keeps the
// printer's choice and the log says which.
TEST_F(OfficePrinters, PwgAndCupsNamesSelectPapersAndSources) {
    ASSERT_TRUE(Device().SelectPrinter("ipp-a"));
    struct Case {
        const char *name;
        bool paper;
        const char *selected;  // empty: not found
    } cases[] = {
        {"iso_a5_148x210mm", true, "A5"}, {"ISO_B5_176X250MM", true, "ISOB5"},
        {"jis_b5", true, "B5"},           {"tray-2", false, "纸盒2"},
        {"Manual", false, "手动进纸"},    {"TRAY-1", false, "纸盒1"},
        {"Tray 2", false, "纸盒2"},       {"Tray1", false, "纸盒1"},
        {"iso_a0_841x1189mm", true, ""},  {"by-pass-tray", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool found = c.paper ? Device().SelectPaper(c.name) : Device().SelectSource(c.name);
        EXPECT_EQ(found, *c.selected != 0);
        if (found) {
            EXPECT_EQ(c.paper ? PaperName() : SourceName(), c.selected);
        }
    }

    // The localized names of a queue's PPD ("US Letter", "Manual Feed").
    ASSERT_TRUE(Device().SelectPrinter("test-pdf"));
    for (const Case &c : {Case{"US Letter", true, "Letter"}, Case{"b5 (jis)", true, "B5"},
                          Case{"Envelope #10", true, "Env10"},
                          Case{"Manual Feed", false, "手动进纸"}, Case{"Tray 2", false, "纸盒2"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.paper ? Device().SelectPaper(c.name) : Device().SelectSource(c.name));
        EXPECT_EQ(c.paper ? PaperName() : SourceName(), c.selected);
    }

    config::TPrintConfig record;
    record.Valid = true;
    record.DriverName = "ipp-b";
    record.Paper = "iso_a3_297x420mm";
    record.Bins = "tray-9";
    diag::Capture log;
    settings::ApplyDeviceStep(record, nullptr);
    EXPECT_EQ(Device().DeviceName(), "ipp-b");
    std::string lines;
    for (const auto &[level, text] : log.lines)
        lines += text + "\n";
    EXPECT_NE(lines.find("打印机 ipp-b 没有纸张 iso_a3_297x420mm，使用 Letter"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("打印机 ipp-b 没有纸源 tray-9，使用 主纸盒"), std::string::npos) << lines;
}

// A print server that stops answering (SIGSTOP) holds no request beyond the
// bound: the status check says the printer is not online, a print to it
// fails, and a print to the built-in PDF printer goes through. The server is
// this test's own: stopping the suite's would stall the other tests.
TEST(StalledPrintServer, EveryRequestIsAnsweredWithinTheBound) {
    const std::string dir =
        (fs::temp_directory_path() / ("qrp-stalled-" + std::to_string(getpid()))).string();
    const std::string script = std::string(QRP_SOURCE_DIR) + "/scripts/cups-test-server.sh";
    const Ran started = Shell(Quoted(script) + " start-remote " + Quoted(dir));
    ASSERT_EQ(started.status, 0) << started.output;
    std::string server;
    std::istringstream in(started.output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("export QRP_REMOTE_CUPS_SERVER=", 0) == 0)
            server = line.substr(30);
    ASSERT_FALSE(server.empty()) << started.output;
    std::ifstream pidfile(dir + "/cupsd.pid");
    pid_t cupsd = 0;
    pidfile >> cupsd;
    ASSERT_GT(cupsd, 0);
    // The server goes on and away however the test ends.
    struct Stop {
        pid_t pid;
        std::string script, dir;
        ~Stop() {
            kill(pid, SIGCONT);
            Shell(Quoted(script) + " stop " + Quoted(dir));
            fs::remove_all(dir);
        }
    } stop{cupsd, script, dir};

    const std::string env = "timeout 10 env CUPS_SERVER=" + server +
                            " QRP_CUPS_TIMEOUT=1 QRP_PDF_DIR=" + Quoted(dir + "/pdf");
    const std::string to_cups = WriteSettings("qrp-stalled-cups-" + std::to_string(getpid()),
                                              "report.xml", "office", "A4", "", 0);
    const std::string to_pdf = WriteSettings("qrp-stalled-pdf-" + std::to_string(getpid()),
                                             "report.xml", "PDF", "A4", "", 0);
    ASSERT_EQ(kill(cupsd, SIGSTOP), 0);
    struct Case {
        const char *name;
        std::string command;
        int status;
        const char *says;
    } cases[] = {
        {"check-printer",
         env + " QRP_PRINTERS=cups,pdf " + Quoted(QUORPRINT) + " check-printer " + Quoted(to_cups),
         1, "当前打印机:[office]没有联机！"},
        // The stored printer is not in the list without the server's
        // printers: the current printer prints, and the warning says so.
        {"print to the stalled server", "", 0, "没有找到打印机设置中的打印机 office"},
        {"print to the PDF printer", "", 0, "已打印"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const Ran ran =
            c.command.empty()
                ? PrintSample(
                      "list",
                      std::string(c.name).find("PDF") != std::string::npos ? to_pdf : to_cups, env)
                : Shell(c.command);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
        // The bound of 1 s, and what starting the program and laying out the
        // report take.
        EXPECT_LT(seconds, 4.0) << ran.output;
    }

    // The first request of a program to the PDF printer does not wait for
    // the stalled server: with a bound of 5 s it is done in well under two
    // (a quarter of a second for the server to answer, and the program
    // under the sanitizers). A request to a queue of that server still
    // waits the bound and then finds it gone.
    const std::string long_bound = "timeout 20 env CUPS_SERVER=" + server +
                                   " QRP_CUPS_TIMEOUT=5 QRP_PDF_DIR=" + Quoted(dir + "/pdf");
    for (const bool to_queue : {false, true}) {
        SCOPED_TRACE(to_queue ? "first print to the stalled queue" : "first print to PDF");
        const auto start = Clock::now();
        const Ran ran = PrintSample("list", to_queue ? to_cups : to_pdf, long_bound);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(ran.status, 0) << ran.output;
        if (to_queue) {
            EXPECT_NE(ran.output.find("没有找到打印机设置中的打印机 office"), std::string::npos)
                << ran.output;
            EXPECT_GT(seconds, 4.5) << ran.output;
        } else {
            EXPECT_NE(ran.output.find("已打印"), std::string::npos) << ran.output;
            EXPECT_EQ(ran.output.find("没有找到"), std::string::npos) << ran.output;
            EXPECT_LT(seconds, 2.0) << ran.output;
        }
    }

    // An export (qrp_export, through quorprint export) of a report kept for
    // the PDF printer does not wait for the stalled server either.
    {
        SCOPED_TRACE("export of a report kept for PDF");
        const std::string pdf = dir + "/export.pdf";
        const auto start = Clock::now();
        const Ran ran =
            Shell(long_bound + " QRP_PRINTERS=cups,pdf " + Quoted(QUORPRINT) +
                  " export --template " + Quoted(kSamples + "blank.rav") + " --config " +
                  Quoted(kSamples + "list/report.xml") + " --settings " + Quoted(to_pdf) +
                  " --data " + Quoted(kSamples + "list/data.csv") + " --pdf " + Quoted(pdf));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_TRUE(fs::exists(pdf)) << ran.output;
        EXPECT_LT(seconds, 2.0) << ran.output;
    }
    fs::remove(to_cups);
    fs::remove(to_pdf);
}

}  // namespace
}  // namespace qrp::device
