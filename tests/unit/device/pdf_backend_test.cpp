// The built-in PDF printer: its papers, file naming, page ranges and status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "device/pdf_backend.h"
#include "device/printer_device.h"

namespace fs = std::filesystem;

namespace qrp::device {
namespace {

// Reads in binary mode through stream buffer iterators, which keep whitespace and line breaks, so
// results can be compared byte for byte. A file that cannot be opened yields an empty string.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary root. SetUp only names the output directory, two levels below
// the root, and does not create it, so a job succeeds only if the backend makes both levels.
class PdfBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qrp-pdf-test-XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array, and root
        // may be set only afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        out = root + "/out/nested";
    }
    void TearDown() override { fs::remove_all(root); }

    // Passes the directory explicitly, so these tests do not depend on the environment variables
    // that a default-constructed backend reads.
    PrinterDevice Device(const std::string &dir) {
        return PrinterDevice(BackendList{std::make_shared<PdfBackend>(dir)});
    }
    std::string root, out;
    const std::string fixture = std::string(QRP_FIXTURES) + "/device/three-pages.pdf";
};

TEST_F(PdfBackendTest, OffersThePdfPrinterWithItsPapersAndSources) {
    PrinterDevice device = Device(out);
    EXPECT_EQ(device.DeviceName(), "PDF");
    EXPECT_EQ(device.DisplayName(), "PDF");
    // Collecting the pairs in a set leaves the order of the papers out of the comparison.
    std::set<std::pair<std::string, int>> papers;
    for (const Paper &p : device.Papers()) {
        papers.insert({p.name, p.code});
    }
    EXPECT_EQ(papers, (std::set<std::pair<std::string, int>>{{"A3", 8},
                                                             {"A4", 9},
                                                             {"A5", 11},
                                                             {"B5", 13},
                                                             {"Letter", 1},
                                                             {"Legal", 5},
                                                             {"Custom", 256}}));
    ASSERT_EQ(device.Sources().size(), 2u);
    EXPECT_EQ(device.Sources()[0].name, "自动选择");
    EXPECT_EQ(device.Sources()[1].name, "手动进纸");
    EXPECT_EQ(device.GetResolution().x, 600);
    EXPECT_GT(device.Offset().x, 0);
}

// A private temporary document (a print's) becomes the last copy itself,
// durable and with a copy's mode; the other copies are copies of it. A
// document that is not the device's to take stays where it is.
TEST_F(PdfBackendTest, APrivateDocumentIsMovedIntoPlaceTheOtherCopiesAreCopies) {
    struct Case {
        int copies;
        bool take;
    };
    // umask can only be read by setting it, so the old mask is put back at once. It is needed for
    // the expected mode: 0644 under a mask of 077 is 0600.
    const mode_t mask = umask(022);
    umask(mask);
    const std::string bytes = ReadAll(fixture);
    for (const Case c : {Case{1, true}, Case{3, true}, Case{2, false}}) {
        SCOPED_TRACE(std::to_string(c.copies) + (c.take ? " taken" : " copied"));
        std::string source = root + "/qrp-print-XXXXXX";
        // mkstemp creates the file with mode 0600 and inside the same root as the output
        // directory. A moved file therefore has to gain the mode of an ordinary copy.
        const int fd = mkstemp(source.data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        struct stat before {};
        // The inode is recorded before the job because a taken document no longer exists under
        // this path afterwards.
        ASSERT_EQ(stat(source.c_str(), &before), 0);

        PrinterDevice device = Device(out);
        const JobResult r = c.take ? device.TakePdfFile("月报", source, c.copies)
                                   : device.SubmitPdfFile("月报", source, c.copies);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.outputs.size(), size_t(c.copies));
        EXPECT_EQ(fs::exists(source), !c.take);
        std::set<ino_t> inodes;
        for (const std::string &p : r.outputs) {
            struct stat st {};
            ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(ReadAll(p), bytes) << p;
            EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask) << p;
            inodes.insert(st.st_ino);
        }
        // Distinct inodes show that the copies are separate files, not hard links to one.
        EXPECT_EQ(inodes.size(), size_t(c.copies));
        // The original inode among the outputs proves a move. For three taken copies, one output
        // has the old inode and two have new ones; for a submitted document none has it, as the
        // source still exists and holds it.
        EXPECT_EQ(inodes.count(before.st_ino), c.take ? 1u : 0u);
        if (!c.take)
            fs::remove(source);
    }
    // After all three cases the directory may hold nothing but finished documents, so a leftover
    // working file with another extension fails here.
    for (const auto &entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().extension(), ".pdf") << entry.path();
}

TEST_F(PdfBackendTest, EveryJobIsANewFileInTheDirectory) {
    PrinterDevice device = Device(out);
    const std::vector<uint8_t> pdf{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
    JobResult first = device.SubmitPdf("销售/月报", pdf);
    JobResult second = device.SubmitPdf("销售/月报", pdf, 2);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    ASSERT_EQ(first.outputs.size(), 1u);
    ASSERT_EQ(second.outputs.size(), 2u);
    // Three outputs under one title must collapse to three set entries, so neither a second job
    // nor a second copy reuses a name.
    std::set<std::string> paths{first.outputs[0], second.outputs[0], second.outputs[1]};
    EXPECT_EQ(paths.size(), 3u);
    for (const std::string &p : paths) {
        EXPECT_EQ(fs::path(p).parent_path(), fs::path(out));
        // rfind with position 0 matches only at the start. The slash of the title has become an
        // underscore, otherwise it would name a subdirectory.
        EXPECT_EQ(fs::path(p).filename().string().rfind("销售_月报-", 0), 0u) << p;
        EXPECT_EQ(ReadAll(p), std::string(pdf.begin(), pdf.end()));
    }
}

TEST_F(PdfBackendTest, APageRangeKeepsOnlyThosePages) {
    PrinterDevice device = Device(out);
    // The end may lie beyond the document: 2 to 9999 of three pages keeps pages 2 and 3.
    JobResult r = device.SubmitPdfFile("range", fixture, 1, PageRange{2, 9999});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 1u);
    std::string pdf = ReadAll(r.outputs[0]);
    // Two page objects remain of three.
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1)) {
        // The search text is also the start of "/Type /Pages", the page tree node, so a comparison
        // over 12 characters leaves those matches out.
        if (pdf.compare(at, 12, "/Type /Pages") != 0) {
            ++pages;
        }
    }
    EXPECT_EQ(pages, 2u);
    // A range that starts after the last page fails the job instead of writing an empty document.
    EXPECT_FALSE(device.SubmitPdfFile("range", fixture, 1, PageRange{5, 6}).ok);
}

TEST_F(PdfBackendTest, StatusIsReadyUnlessTheDirectoryCannotBeWritten) {
    EXPECT_EQ(Device(out).QueryStatus("PDF").status_word, 0u);  // created on first job
    // A plain file as the parent makes the directory impossible to create even for root, which a
    // permission bit would not.
    std::ofstream(root + "/file") << "x";
    PrinterDevice blocked = Device(root + "/file/sub");
    PrinterStatus st = blocked.QueryStatus("PDF");
    // The printer still opens and answers; the trouble shows only in the status word. An unknown
    // printer name, below, is what gives opened as false.
    EXPECT_TRUE(st.opened);
    EXPECT_TRUE(st.queried);
    EXPECT_NE(st.status_word, 0u);
    EXPECT_FALSE(blocked.SubmitPdf("t", {'x'}).ok);
    EXPECT_FALSE(Device(out).QueryStatus("Other").opened);
}

TEST_F(PdfBackendTest, DirectoryComesFromTheEnvironment) {
    setenv("QRP_PDF_DIR", out.c_str(), 1);
    EXPECT_EQ(PdfBackend().Directory(), out);
    // The variable has to be gone before the fallback below HOME can be seen.
    unsetenv("QRP_PDF_DIR");
    setenv("HOME", root.c_str(), 1);
    EXPECT_EQ(PdfBackend().Directory(), root + "/QuorReportPrint");
}

// Separators, colons and control characters become underscores, leading dots go, and a title with
// nothing left becomes "report". The limit is 80 bytes: 79 letters and a three-byte character make
// 82, and a cut at 80 would split the character, so it is dropped whole.
TEST(SanitiseTitle, MakesASafeFileNamePart) {
    struct Case {
        std::string title, expected;
    } cases[] = {
        {"月报", "月报"},
        {"a/b\\c:d", "a_b_c_d"},
        {"../etc", "_etc"},
        {"..", "report"},
        {"", "report"},
        {"x\ny", "x_y"},
        {std::string(100, 'a'), std::string(80, 'a')},
        {std::string(79, 'a') + "月", std::string(79, 'a')},  // no cut inside a character
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SanitiseTitle(c.title), c.expected) << c.title;
    }
}

}  // namespace
}  // namespace qrp::device
