// Eight host threads print different reports at the same time on the PDF
// printer. Every request must succeed and every PDF must hold exactly the
// rows of its own request: the exports wait for each other instead of
// sharing the printer device and the job's state.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_scratch.h"
#include "quorreportprint.h"

namespace {

namespace fs = std::filesystem;

// Each thread repeats one cycle: build a dataset whose CODE values name thread, request and line,
// print it, and note which PDFs are new under the thread's own title prefix. The environment
// variable and the XML files are written before the first thread starts. The threads share the
// vector of outcomes without a lock, because each one writes only its own slots. All assertions
// run after the join, on the main thread, which turns each PDF back into text and compares the
// codes in it with codes computed afresh.
constexpr int kThreads = 8;
constexpr int kRequests = 25;

std::string Scratch() {
    return qrp::testing::ProcessScratch("concurrency");
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns.
void Write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Thread t's report: its own title (the PDF's file name starts with it), and
// a different shape for odd and even threads.
std::string ConfigFor(int t) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"并发" +
                      std::to_string(t) + "\" Type=\"RvCustom\">\n";
    xml += "  <Band Type=\"DataView\">\n";
    xml +=
        "    <DataField Field=\"CODE\" Title=\"编号\" Visible=\"1\" Length=\"50\" "
        "Type=\"RvString\"/>\n";
    xml +=
        "    <DataField Field=\"AMOUNT\" Title=\"金额\" Visible=\"1\" Length=\"30\" "
        "Type=\"RvCurrency\" Format=\"0.00\" Align=\"Right\"/>\n";
    // Odd threads get a third column here and a total band below, so layouts of different shape
    // are in flight together. The dataset carries NOTE in either case.
    if (t % 2)
        xml +=
            "    <DataField Field=\"NOTE\" Title=\"备注\" Visible=\"1\" Length=\"40\" "
            "Type=\"RvString\"/>\n";
    xml += "  </Band>\n";
    if (t % 2)
        xml +=
            "  <Band Type=\"Total\">\n    <Item BeginIndex=\"1\" Count=\"1\" "
            "Type=\"RvText\">合计</Item>\n    <Item BeginIndex=\"2\" Count=\"1\" "
            "Type=\"RvTotal\"/>\n  </Band>\n";
    xml += "</Report>\n";
    return xml;
}

// The letters keep the numbers apart: T1R12L3 and T11R2L3 would otherwise both read 1123.
std::string Code(int t, int r, int line) {
    return "T" + std::to_string(t) + "R" + std::to_string(r) + "L" + std::to_string(line);
}

std::set<std::string> PdfNames(const std::string &dir, const std::string &prefix) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".pdf")
            names.insert(e.path().string());
    }
    return names;
}

std::string PdfText(const std::string &pdf) {
    // The final dash sends the text to standard output, where the pipe reads it. The path stands
    // in single quotes, so it must not contain one itself.
    const std::string command = "pdftotext -q '" + pdf + "' -";
    FILE *p = ::popen(command.c_str(), "r");
    std::string out;
    // An empty text cannot pass for a good PDF, since every request expects at least one code.
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

struct Outcome {
    int thread = 0;
    int request = 0;
    bool ok = false;
    std::string message;
    std::vector<std::string> pdfs;  // the files that appeared for this request
};

TEST(ConcurrentRequests, EveryReportHoldsExactlyItsOwnRows) {
    const std::string dir = Scratch();
    const std::string pdf_dir = dir + "/pdf";
    ::setenv("QRP_PDF_DIR", pdf_dir.c_str(), 1);
    Write(dir + "/settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n");
    for (int t = 0; t < kThreads; ++t)
        Write(dir + "/report" + std::to_string(t) + ".xml", ConfigFor(t));
    const std::string templ = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";
    const std::string settings = dir + "/settings.xml";

    // Sized once up front, so the references the threads take into it stay valid. Thread 2,
    // request 3 owns slot 2 * 25 + 3 = 53.
    std::vector<Outcome> outcomes(kThreads * kRequests);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop changes t while threads are running, so it is copied. The other locals are
        // captured by reference and outlive the threads, which are joined in this function.
        threads.emplace_back([&, t] {
            const std::string config = dir + "/report" + std::to_string(t) + ".xml";
            // The dash ends the thread number, so prefix 1 would not match the files of a thread
            // 10.
            const std::string prefix = "并发" + std::to_string(t) + "-";
            for (int r = 0; r < kRequests; ++r) {
                Outcome &o = outcomes[t * kRequests + r];
                o.thread = t;
                o.request = r;
                QrpDataSet *data = qrp_dataset_new();
                qrp_dataset_add_field(data, "CODE", QRP_FIELD_STRING);
                qrp_dataset_add_field(data, "AMOUNT", QRP_FIELD_CURRENCY);
                qrp_dataset_add_field(data, "NOTE", QRP_FIELD_STRING);
                // Between 1 and 6 rows: thread 3, request 4 gives 1 + 7 % 6 = 2. The check after
                // the join repeats this formula, so the two must change together.
                const int lines = 1 + (t + r) % 6;
                for (int i = 0; i < lines; ++i) {
                    const std::string code = Code(t, r, i);
                    const std::string amount = std::to_string(i) + ".25";
                    const char *row[] = {code.c_str(), amount.c_str(), "备注"};
                    qrp_dataset_append(data, row);
                }
                QrpStrings *params = qrp_strings_new();
                // Must be taken before printing. Requests of one thread run in turn and no other
                // thread uses this prefix, so whatever is new afterwards belongs to this request.
                const std::set<std::string> before = PdfNames(pdf_dir, prefix);
                char *msg = nullptr;
                o.ok = PrintReport(templ.c_str(), config.c_str(), settings.c_str(), false, false, 0,
                                   data, params, &msg, nullptr);
                o.message = msg ? msg : "";
                free(msg);
                for (const std::string &name : PdfNames(pdf_dir, prefix))
                    if (!before.count(name))
                        o.pdfs.push_back(name);
                qrp_strings_free(params);
                qrp_dataset_free(data);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    const std::regex code("T[0-9]+R[0-9]+L[0-9]+");
    for (const Outcome &o : outcomes) {
        SCOPED_TRACE("thread " + std::to_string(o.thread) + ", request " +
                     std::to_string(o.request));
        EXPECT_TRUE(o.ok) << o.message;
        // Stops the whole test on a missing or surplus PDF, because front() below needs an
        // element.
        ASSERT_EQ(o.pdfs.size(), 1u);
        const std::string text = PdfText(o.pdfs.front());
        // A multiset also notices a row printed twice, while the order in which the text was
        // extracted does not matter.
        std::multiset<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), code);
             it != std::sregex_iterator(); ++it)
            found.insert(it->str());
        std::multiset<std::string> expected;
        for (int i = 0; i < 1 + (o.thread + o.request) % 6; ++i)
            expected.insert(Code(o.thread, o.request, i));
        EXPECT_EQ(found, expected) << text;
    }
}

}  // namespace
