// quorprint print / build / printers / check-printer, run as a process with
// the built-in PDF printer writing into a scratch folder.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
    int exit = -1;
    std::string out;  // stdout and stderr together
};

class QuorprintCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qrp-cli-XXXXXX";
        dir = mkdtemp(pattern);
        pdf_dir = dir + "/pdf";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs quorprint (or `program`, a copy of it) with fixed arguments of the
    // test's own making; `env` adds to its environment.
    Result Run(const std::string &args, const std::string &printers = "pdf",
               const std::string &env = "", const std::string &program = QUORPRINT) {
        return RunShell(env + " QRP_PRINTERS=" + printers + " QRP_PDF_DIR='" + pdf_dir + "' '" +
                        program + "' " + args);
    }
    // A shell command in the source tree, its stdout and stderr together.
    Result RunShell(const std::string &shell_command) {
        const std::string command = "cd '" QRP_SOURCE_DIR "' && " + shell_command + " 2>&1";
        Result r;
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return r;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            r.out.append(buffer, n);
        const int status = pclose(pipe);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    // rows.csv of the list sample's fields with `rows` rows; the start of an
    // export of it, to be ended by the output's file name and a quote.
    std::string ListExport(int rows, const std::string &output = "--pdf") {
        std::ofstream csv(dir + "/rows.csv");
        csv << "CODE,AMOUNT,YEARSUM,NOTE\n";
        for (int i = 1; i <= rows; ++i)
            csv << "B" << i << "," << i % 97 << ".5," << i << ",备注\n";
        return "export --quiet --template samples/blank.rav --config samples/list/report.xml "
               "--settings samples/list/settings.xml --data '" +
               dir + "/rows.csv' " + output + " '" + dir;
    }
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Pdfs() const {
        std::vector<std::string> files;
        if (fs::exists(pdf_dir))
            for (const auto &e : fs::directory_iterator(pdf_dir))
                files.push_back(e.path());
        return files;
    }

    std::string dir, pdf_dir;
};

constexpr const char *kListSample =
    "--template samples/blank.rav --config samples/list/report.xml "
    "--settings samples/list/settings.xml --data samples/list/data.csv";

TEST_F(QuorprintCommands, PrintWritesThePdfAndSaysWhere) {
    const Result r = Run(std::string("print --quiet ") + kListSample);
    ASSERT_EQ(r.exit, 0) << r.out;
    const auto pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_NE(r.out.find("已打印：" + pdfs[0]), std::string::npos) << r.out;
}

// The progress line is for a terminal: a log or a pipe gets none, and
// --quiet silences it on a terminal too (script(1) gives the program one).
TEST_F(QuorprintCommands, PrintShowsProgressOnATerminalUnlessQuiet) {
    const Result piped = Run(std::string("print ") + kListSample);
    ASSERT_EQ(piped.exit, 0) << piped.out;
    EXPECT_EQ(piped.out.find("正在生成"), std::string::npos) << piped.out;

    auto on_terminal = [&](const std::string &extra) {
        return RunShell("script -qec \"QRP_PRINTERS=pdf QRP_PDF_DIR='" + pdf_dir +
                        "' '" QUORPRINT "' print " + kListSample + extra + "\" /dev/null");
    };
    const Result terminal = on_terminal("");
    ASSERT_EQ(terminal.exit, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("正在生成第 9 页，每秒 "), std::string::npos) << terminal.out;
    const Result quiet = on_terminal(" --quiet");
    ASSERT_EQ(quiet.exit, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("正在生成"), std::string::npos) << quiet.out;
}

TEST_F(QuorprintCommands, APrintThatFailsPrintsTheMessage) {
    const Result r =
        Run("print --template samples/blank.rav --config samples/none.xml "
            "--settings samples/list/settings.xml");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("打印报表配置文件不存在！"), std::string::npos) << r.out;
    EXPECT_TRUE(Pdfs().empty());
}

TEST_F(QuorprintCommands, WrongUsageIsExitTwo) {
    EXPECT_EQ(Run("print --template samples/blank.rav").exit, 2);
    EXPECT_EQ(Run(std::string("print ") + kListSample + " --sqlite x.db").exit, 2);
    EXPECT_EQ(Run("print --offset-x abc").exit, 2);
}

TEST_F(QuorprintCommands, BuildSavesTheBuiltReportAsATemplate) {
    const std::string saved = dir + "/built.rav";
    const Result r =
        Run("build --template samples/blank.rav --config samples/list/report.xml "
            "--settings samples/list/settings.xml --save '" +
            saved + "'");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *name : {"Name=\"Region1\"", "Name=\"BandHeader2\"", "RegionFooter",
                             "ConnectionName=\"Myrvds8988\"", "MyParamPm8988"})
        EXPECT_NE(text.find(name), std::string::npos) << name;

    // The saved project runs as a template report.
    const std::string config = dir + "/model.xml";
    std::ofstream(config) << "<Report Type=\"RvModel\" Name=\"Report1\"/>";
    const Result printed =
        Run("print --quiet --template '" + saved + "' --config '" + config +
            "' --settings samples/list/settings.xml --data samples/list/data.csv");
    ASSERT_EQ(printed.exit, 0) << printed.out;
    EXPECT_EQ(Pdfs().size(), 1u);
}

TEST_F(QuorprintCommands, PrintersListsThePdfPrinterWithItsPapers) {
    const Result r = Run("printers");
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find("PDF"), std::string::npos);
    EXPECT_NE(r.out.find("A4"), std::string::npos);
    EXPECT_NE(r.out.find("手动进纸"), std::string::npos);
    const Result none = Run("printers", "none");
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.out.find("当前系统没有安装打印机！"), std::string::npos);
}

TEST_F(QuorprintCommands, CheckPrinterOverASettingsFile) {
    const std::string settings = dir + "/printers.xml";
    std::ofstream(settings) << "<PrinterSet><Report><Name>a.xml</Name><Printer>"
                               "<DriverName>PDF</DriverName></Printer></Report></PrinterSet>";
    EXPECT_EQ(Run("check-printer '" + settings + "'").exit, 0);
    const Result none = Run("check-printer '" + settings + "'", "none");
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.out.find("当前系统没有安装打印机！"), std::string::npos);
}

// Pages are compressed on several threads and written in page order: the
// document does not depend on the number of threads.
TEST_F(QuorprintCommands, APdfIsTheSameByteForByteOnOneThreadOrMany) {
    const std::string request = ListExport(3000);
    ASSERT_EQ(Run(request + "/one.pdf'", "none", "QRP_THREADS=1").exit, 0);
    ASSERT_EQ(Run(request + "/many.pdf'", "none", "QRP_THREADS=7").exit, 0);
    const std::string one = ReadFile(dir + "/one.pdf");
    EXPECT_GT(one.size(), 100000u);
    EXPECT_TRUE(one == ReadFile(dir + "/many.pdf"));

    // Page images are drawn on several threads too, each page into its file.
    const std::string images = ListExport(3000, "--dpi 20 --png");
    ASSERT_EQ(Run(images + "/one-%d.png'", "none", "QRP_THREADS=1").exit, 0);
    ASSERT_EQ(Run(images + "/many-%d.png'", "none", "QRP_THREADS=7").exit, 0);
    int pages = 0;
    for (; fs::exists(dir + "/one-" + std::to_string(pages + 1) + ".png"); ++pages) {
        const std::string n = std::to_string(pages + 1);
        const std::string image = ReadFile(dir + "/one-" + n + ".png");
        EXPECT_EQ(image.substr(1, 3), "PNG");
        EXPECT_TRUE(image == ReadFile(dir + "/many-" + n + ".png")) << n;
    }
    EXPECT_GT(pages, 80);
    EXPECT_FALSE(fs::exists(dir + "/many-" + std::to_string(pages + 1) + ".png"));
}

// A report of a few rows is written on one thread unless QRP_THREADS asks
// for more; the document is the one many threads make.
TEST_F(QuorprintCommands, AFewRowsPdfIsTheSameOnItsOwnThreadAsOnMany) {
    const std::string request = ListExport(100);
    ASSERT_EQ(Run(request + "/own.pdf'", "none", "env -u QRP_THREADS").exit, 0);
    ASSERT_EQ(Run(request + "/many.pdf'", "none", "QRP_THREADS=7").exit, 0);
    const std::string own = ReadFile(dir + "/own.pdf");
    EXPECT_NE(own.find("/Count 3"), std::string::npos);  // a report of several pages
    EXPECT_TRUE(own == ReadFile(dir + "/many.pdf"));
}

TEST_F(QuorprintCommands, ExportWritesAPdfOrOneImagePerPageWithoutAPrinter) {
    const Result pdf =
        Run(std::string("export --quiet ") + kListSample + " --pdf '" + dir + "/list.pdf'", "none");
    ASSERT_EQ(pdf.exit, 0) << pdf.out;
    EXPECT_TRUE(fs::exists(dir + "/list.pdf"));
    EXPECT_TRUE(Pdfs().empty());  // nothing went to a printer

    const Result png = Run(std::string("export --quiet ") + kListSample + " --png '" + dir +
                           "/p-%d.png' --dpi 30");
    ASSERT_EQ(png.exit, 0) << png.out;
    EXPECT_TRUE(fs::exists(dir + "/p-1.png"));
    EXPECT_TRUE(fs::exists(dir + "/p-2.png"));
    EXPECT_NE(png.out.find(dir + "/p-2.png"), std::string::npos);
}

// Pages go to their files together: when one page cannot be written, no
// page is, the old files keep their bytes, no temporary file is left and no
// file is listed, on one thread or many. Each page here has a folder of its
// own, so one of them can be missing or hold a folder at the page's name.
TEST_F(QuorprintCommands, APngExportThatCannotWriteOnePageWritesNone) {
    std::ofstream csv(dir + "/rows.csv");
    csv << "CODE,AMOUNT,YEARSUM,NOTE\n";
    for (int i = 1; i <= 400; ++i)
        csv << "B" << i << "," << i % 97 << ".5," << i << ",备注\n";
    csv.close();
    auto listing = [&] {
        std::string names;
        for (const auto &e : fs::recursive_directory_iterator(dir + "/pages")) {
            names += e.path().string().substr(dir.size());
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                names += "=" + std::string((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
            }
            names += "\n";
        }
        return names;
    };
    const struct {
        const char *what;
        const char *blocked;   // the folder of the page that cannot be written
        bool folderAtTheName;  // the folder is there, a folder holds the page's name
    } cases[] = {{"a missing folder", "/pages/8", false},
                 {"a folder at the page's name", "/pages/3", true}};
    for (const auto &c : cases) {
        for (const char *threads : {"1", "7"}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
            fs::remove_all(dir + "/pages");
            for (int page = 1; page <= 12; ++page) {
                fs::create_directories(dir + "/pages/" + std::to_string(page));
                std::ofstream(dir + "/pages/" + std::to_string(page) + "/p.png") << "old";
            }
            fs::remove_all(dir + c.blocked);
            if (c.folderAtTheName)
                fs::create_directories(dir + c.blocked + "/p.png/inside");
            const std::string before = listing();
            const Result r =
                Run("export --quiet --template samples/blank.rav --config samples/list/report.xml "
                    "--settings samples/list/settings.xml --data '" +
                        dir + "/rows.csv' --dpi 20 --png '" + dir + "/pages/%d/p.png'",
                    "none", std::string("QRP_THREADS=") + threads);
            EXPECT_EQ(r.exit, 1) << r.out;
            EXPECT_NE(r.out.find("导出报表出错"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(dir + c.blocked + "/p.png"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(dir + "/pages/1/p.png"), std::string::npos) << "listed: " << r.out;
            EXPECT_EQ(listing(), before);
        }
    }
}

TEST_F(QuorprintCommands, ExportIntoAMissingFolderFailsWithTheReason) {
    const Result r =
        Run(std::string("export --quiet ") + kListSample + " --pdf '" + dir + "/none/list.pdf'");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("导出报表出错"), std::string::npos) << r.out;
    EXPECT_EQ(Run(std::string("export ") + kListSample).exit, 2);  // no --pdf or --png
}

// A quorprint that finds no font configuration (a copy, with its library,
// outside the build tree and every installation) prints with the system's fonts, every one of
// them embeddable, and says once that the configuration is missing. The
// fonts it would otherwise take first include Type 1 faces (C059-Bold.pfb).
TEST_F(QuorprintCommands, APrintWithoutTheFontConfigurationPrintsTheSystemsFonts) {
    ASSERT_FALSE(fs::exists(QRP_INSTALLED_FONTS_CONF))
        << "an installed font configuration would be found: " << QRP_INSTALLED_FONTS_CONF;
    const std::string program = dir + "/bin/quorprint";
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/lib");
    fs::copy_file(QUORPRINT, program);
    // The library finds the data: the copy is what the program loads.
    fs::copy_file(QRP_LIBRARY, dir + "/lib/" QRP_SONAME);
    const Result r =
        Run("print --quiet " + std::string(kListSample), "pdf",
            "LD_LIBRARY_PATH='" + dir + "/lib' QRP_FONTS_CONF= QRP_LOG=stderr", program);
    ASSERT_EQ(r.exit, 0) << r.out;
    const std::string warning = "找不到字体配置文件";
    const size_t first = r.out.find(warning);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(warning, first + 1), std::string::npos) << r.out;  // once

    const auto pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    const Result text = RunShell("pdftotext -enc UTF-8 -l 1 '" + pdfs[0] + "' -");
    ASSERT_EQ(text.exit, 0) << text.out;
    for (const char *expected : {"月度明细", "编号", "金额", "A0001", "1,625.93", "第1页"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
}

}  // namespace
