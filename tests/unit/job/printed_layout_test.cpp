// What a list report looks like on paper: text inside its rules at every
// print scale, every row and page number on the paper at manual scales, no
// gap under the titles, rules only under title cells that end, and no
// wrapped title line that starts with closing punctuation. Geometry comes
// from the page snapshot the outputs draw from; what reaches the paper from
// the PDFs of the built-in printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/printer_device.h"
#include "host/dataset_handle.h"
#include "job/dataset_rows.h"
#include "job/drivers.h"
#include "job/print_settings.h"
#include "job/report_job.h"
#include "job_test_support.h"
#include "pack/snapshot/stream.h"
#include "settings/printer_settings.h"

namespace qrp::testing {
namespace {

namespace snap = pack::snapshot;

const std::string kSamples = std::string(QRP_SOURCE_DIR) + "/samples/";
const std::string kWide = std::string(QRP_FIXTURES) + "/job/wide.xml";

// The list margins on the built-in printer: 0.3 and 0.4 inch beyond its
// 4.2 mm border, which is 99 pixels at 600 dpi.
constexpr double kLeft = 0.3 + 99 / 600.0;
constexpr double kTop = 0.4 + 99 / 600.0;
// The snapshot stores positions in 1/7200 inch.
constexpr double kTol = 2e-4;

// One line of printed text: the runs of one baseline joined where one
// starts where the previous ended.
struct PrintedLine {
    std::u32string text;
    double x = 0, end = 0, baseline = 0;
};

struct PrintedPage {
    std::vector<PrintedLine> lines;
    std::vector<snap::Line> rules;

    const PrintedLine *Find(const std::u32string &text) const {
        for (const PrintedLine &l : lines)
            if (l.text == text)
                return &l;
        return nullptr;
    }
    std::vector<double> HorizontalsAt(double x) const {
        std::vector<double> ys;
        for (const snap::Line &r : rules)
            if (std::abs(r.y1 - r.y2) < 1e-9 && std::min(r.x1, r.x2) <= x + 1e-9 &&
                std::max(r.x1, r.x2) >= x - 1e-9)
                ys.push_back(r.y1);
        std::sort(ys.begin(), ys.end());
        return ys;
    }
    // The vertical rules at x, as (top, bottom) pairs sorted by top.
    std::vector<std::pair<double, double>> VerticalsAt(double x) const {
        std::vector<std::pair<double, double>> out;
        for (const snap::Line &r : rules)
            if (std::abs(r.x1 - x) < kTol && std::abs(r.x2 - x) < kTol &&
                std::abs(r.y1 - r.y2) > 1e-9)
                out.emplace_back(std::min(r.y1, r.y2), std::max(r.y1, r.y2));
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<PrintedPage> ReadPages(const std::vector<uint8_t> &bytes) {
    std::string error;
    auto reader = snap::StreamReader::Open(bytes, &error);
    EXPECT_TRUE(reader) << error;
    std::vector<PrintedPage> pages;
    for (int i = 0; reader && i < reader->PageCount(); ++i) {
        const snap::Page page = reader->ReadPage(i);
        PrintedPage out;
        for (const snap::Op &op : page.ops) {
            if (const auto *line = std::get_if<snap::Line>(&op)) {
                out.rules.push_back(*line);
            } else if (const auto *run = std::get_if<snap::TextRun>(&op)) {
                double end = run->x;
                for (float a : run->advances)
                    end += a;
                PrintedLine *last = out.lines.empty() ? nullptr : &out.lines.back();
                if (last && std::abs(last->baseline - run->y) < 1e-6 &&
                    std::abs(last->end - run->x) < 1e-4) {
                    last->text += run->chars;
                    last->end = end;
                } else {
                    out.lines.push_back({run->chars, run->x, end, run->y});
                }
            }
        }
        pages.push_back(std::move(out));
    }
    return pages;
}

std::string Settings(const std::string &entry, int scale_type, int scale) {
    return "<PrinterSet><Report><Name>" + entry +
           "</Name><Printer><DriverName>PDF</DriverName><Paper>A4</Paper><ScaleType>" +
           std::to_string(scale_type) + "</ScaleType><Scale>" + std::to_string(scale) +
           "</Scale><Orient>0</Orient></Printer></Report></PrinterSet>";
}

// Rows for the wide report: K1001... with amounts.
std::string WideCsv(int rows) {
    std::string csv = "CODE,NAME,B1,B2,D1,D2,Y1,Y2,E1,E2\n";
    for (int i = 1; i <= rows; ++i) {
        csv.append("K").append(std::to_string(1000 + i));
        csv.append(",科目").append(std::to_string(i));
        for (int f = 0; f < 8; ++f)
            csv.append(",").append(std::to_string(i * 37 + f * 1001)).append(".25");
        csv.append("\n");
    }
    return csv;
}

class PrintedLayout : public ::testing::Test {
  protected:
    void SetUp() override { UsePdfPrinter(files.pdf_dir); }
    void TearDown() override {
        for (QrpDataSet *d : datasets)
            qrp_dataset_free(d);
        device::PrinterDevice::ResetForTesting({});
    }

    QrpDataSet *Csv(const std::string &path) {
        char *error = nullptr;
        QrpDataSet *data = qrp_dataset_open_csv(path.c_str(), &error);
        EXPECT_NE(data, nullptr) << (error ? error : "");
        free(error);
        datasets.push_back(data);
        return data;
    }

    // The pages of the report as generated for output with these settings.
    std::vector<PrintedPage> Generate(const std::string &config, const std::string &settings_text,
                                      QrpDataSet *data) {
        const std::string settings = files.Write("settings.xml", settings_text);
        job::TRvReport job;
        job.SetTemplateFile(kSamples + "blank.rav");
        job.ConfigFile = config;
        job.SettingsFile = settings;
        job.PrintConfig.OrientOffsetsInFile = true;
        settings::ReadPrinterSettings(settings, config, job.PrintConfig);
        std::string msg;
        EXPECT_TRUE(job.Prepare(msg)) << msg;
        if (!msg.empty())
            return {};
        job.SetDataSet(host::FromHandle(data));
        job.Project->SelectReport(job.ReportName);
        job::DataSetRows rows(*job.DataSet);
        job.Connection->SetDataSet(&rows);
        job::ApplyPrintConfigOutputStep(job);
        job::Generate(job);
        return ReadPages(*job.Writer->Stream);
    }

    // The PDF the built-in printer writes for one request.
    std::string Print(const std::string &config, const std::string &settings_text,
                      QrpDataSet *data) {
        for (const std::string &pdf : files.PdfFiles())
            std::filesystem::remove(pdf);
        const std::string settings = files.Write("settings.xml", settings_text);
        char *msg = nullptr;
        const bool ok =
            PrintReport((kSamples + "blank.rav").c_str(), config.c_str(), settings.c_str(), false,
                        false, 0, data, nullptr, &msg, nullptr);
        EXPECT_TRUE(ok) << (msg ? msg : "");
        free(msg);
        const auto pdfs = files.PdfFiles();
        return pdfs.size() == 1 ? pdfs[0] : std::string();
    }

    ScratchFiles files;
    std::vector<QrpDataSet *> datasets;
};

// Where the first data row's text stands between its rules, as a fraction
// of the row: the rules at the row's left edge above and below the baseline.
double BaselineInRow(const PrintedPage &page, const std::u32string &first_cell) {
    const PrintedLine *text = page.Find(first_cell);
    EXPECT_NE(text, nullptr);
    if (!text)
        return -1;
    const std::vector<double> ys = page.HorizontalsAt(text->x + 0.01);
    auto below = std::upper_bound(ys.begin(), ys.end(), text->baseline);
    EXPECT_TRUE(below != ys.begin() && below != ys.end());
    if (below == ys.begin() || below == ys.end())
        return -1;
    const double bottom = *below, top = *(below - 1);
    return (text->baseline - top) / (bottom - top);
}

TEST_F(PrintedLayout, TextKeepsItsPlaceInItsRowAtEveryPrintScale) {
    const std::string csv = files.Write("wide.csv", WideCsv(60));
    const double unscaled =
        BaselineInRow(Generate(kWide, Settings("wide.xml", 1, 100), Csv(csv)).at(0), U"K1001");
    ASSERT_GT(unscaled, 0);
    ASSERT_LT(unscaled, 1);
    for (int scale : {65, 88, 150}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const auto pages = Generate(kWide, Settings("wide.xml", 1, scale), Csv(csv));
        ASSERT_FALSE(pages.empty());
        EXPECT_NEAR(BaselineInRow(pages[0], U"K1001"), unscaled, 1e-9);
    }
    // The automatic scale of this report (10 columns of 30 mm on A4) too.
    const auto automatic = Generate(kWide, Settings("wide.xml", 0, 100), Csv(csv));
    ASSERT_FALSE(automatic.empty());
    EXPECT_NEAR(BaselineInRow(automatic[0], U"K1001"), unscaled, 1e-9);
}

// The top of a word's box in a PDF page, in points; -1 when it is not there.
double WordTop(const std::string &pdf, const std::string &word) {
    const std::string bbox = RunTool("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
    const size_t end = bbox.find(">" + word + "</word>");
    if (end == std::string::npos)
        return -1;
    const size_t at = bbox.find("yMin=\"", bbox.rfind("<word", end));
    return at == std::string::npos ? -1 : std::atof(bbox.c_str() + at + 6);
}

// In the PDF the scale is one matrix from the page's top left: the rows and
// their text scale together, so the text of the first rows stands where the
// unscaled page has it, times the scale.
TEST_F(PrintedLayout, ThePdfScalesTextAndRowsTogether) {
    const std::string csv = files.Write("wide.csv", WideCsv(60));
    const std::string unscaled = Print(kWide, Settings("wide.xml", 1, 100), Csv(csv));
    const double first = WordTop(unscaled, "K1001"), second = WordTop(unscaled, "K1002");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    for (int scale : {65, 88, 150}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string pdf = Print(kWide, Settings("wide.xml", 1, scale), Csv(csv));
        EXPECT_NEAR(WordTop(pdf, "K1001") * 100 / scale, first, 0.05);
        EXPECT_NEAR(WordTop(pdf, "K1002") * 100 / scale, second, 0.05);
    }
}

// pdftotext keeps only what lies on the page.
TEST_F(PrintedLayout, EveryRowAndPageNumberReachesThePaperAtManualScales) {
    const std::string csv = files.Write("wide.csv", WideCsv(60));
    const struct {
        int scale_type, scale;
    } cases[] = {{1, 50}, {1, 80}, {1, 100}, {1, 150}, {0, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE("scale type " + std::to_string(c.scale_type) + " scale " +
                     std::to_string(c.scale));
        const std::string pdf = Print(kWide, Settings("wide.xml", c.scale_type, c.scale), Csv(csv));
        ASSERT_FALSE(pdf.empty());
        const int pages = PdfPages(pdf);
        ASSERT_GE(pages, 1);
        std::set<std::string> rows;
        for (int page = 1; page <= pages; ++page) {
            const std::string text = RunTool("pdftotext -raw -f " + std::to_string(page) + " -l " +
                                             std::to_string(page) + " '" + pdf + "' -");
            const std::string number =
                "第" + std::to_string(page) + "/" + std::to_string(pages) + "页";
            EXPECT_NE(text.find(number), std::string::npos) << "page " << page << "\n" << text;
            for (size_t at = text.find("K1"); at != std::string::npos; at = text.find("K1", at + 1))
                rows.insert(text.substr(at, 5));
        }
        EXPECT_EQ(rows.size(), 60u);
    }
}

TEST_F(PrintedLayout, TheFirstRowStartsRightUnderTheTitlesAndTheOuterRulesRunUnbroken) {
    const auto pages = Generate(kSamples + "list/report.xml", Settings("report.xml", 0, 100),
                                Csv(kSamples + "list/data.csv"));
    ASSERT_GE(pages.size(), 2u);
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const PrintedPage &page = pages[p];
        // The region's top (0.565), the header (0.71866) and the titles
        // (0.62992): the title band's bottom rule is the first row's top.
        const std::vector<double> ys = page.HorizontalsAt(kLeft + 0.01);
        ASSERT_FALSE(ys.empty());
        const auto at = std::find_if(ys.begin(), ys.end(),
                                     [](double y) { return std::abs(y - 1.9136) < kTol; });
        EXPECT_TRUE(at != ys.end()) << ::testing::PrintToString(ys);
        // Between the title's bottom rule and the next one lies one row (0.25).
        ASSERT_TRUE(at != ys.end() && at + 1 != ys.end());
        EXPECT_NEAR(*(at + 1) - *at, 0.25, kTol);
        // The left rule has no gap from the titles' top to the last row.
        const auto left = page.VerticalsAt(kLeft);
        ASSERT_GE(left.size(), 2u);
        double reach = left.front().second;
        for (const auto &[top, bottom] : left) {
            EXPECT_LE(top, reach + kTol) << "gap at " << reach;
            reach = std::max(reach, bottom);
        }
    }
}

TEST_F(PrintedLayout, AHeaderTableClosesOnTheTitlesWithoutAGap) {
    const auto pages =
        Generate(kWide, Settings("wide.xml", 0, 100), Csv(files.Write("wide.csv", WideCsv(5))));
    ASSERT_EQ(pages.size(), 1u);
    const PrintedPage &page = pages[0];
    const double left = kLeft;
    // The header: a 10 mm row, then a table of 12 mm from 0.01 + 10 mm.
    const double table_top = kTop + 0.01 + 10 / 25.4;
    const double titles_top = table_top + 12 / 25.4;
    const auto rules = page.VerticalsAt(left);
    ASSERT_FALSE(rules.empty());
    EXPECT_NEAR(rules.front().first, table_top, kTol);
    double reach = rules.front().second;
    for (const auto &[top, bottom] : rules) {
        EXPECT_LE(top, reach + kTol) << "gap at " << reach;
        reach = std::max(reach, bottom);
    }
    const std::vector<double> ys = page.HorizontalsAt(left + 0.01);
    EXPECT_TRUE(std::any_of(ys.begin(), ys.end(),
                            [&](double y) { return std::abs(y - titles_top) < kTol; }))
        << titles_top << " in " << ::testing::PrintToString(ys);
    // The first row starts under the 18 mm of titles.
    EXPECT_TRUE(std::any_of(ys.begin(), ys.end(), [&](double y) {
        return std::abs(y - (titles_top + 18 / 25.4)) < kTol;
    }));
}

// The wide report's spanning titles cover columns 1 to 8; the titles of
// columns 9 and 10 are two rows high and no rule may cross them.
TEST_F(PrintedLayout, NoRuleRunsThroughTitlesThatNoSpanCovers) {
    const auto pages =
        Generate(kWide, Settings("wide.xml", 0, 100), Csv(files.Write("wide.csv", WideCsv(5))));
    ASSERT_EQ(pages.size(), 1u);
    const double left = kLeft;
    const double column = 30 / 25.4;
    const double titles_top = kTop + 0.01 + 10 / 25.4 + 12 / 25.4;
    const double parent_bottom = titles_top + 8 / 25.4;
    struct Case {
        int column;  // from 1
        bool ruled;  // under the spanning row
    } cases[] = {{1, true}, {4, true}, {8, true}, {9, false}, {10, false}};
    for (const Case &c : cases) {
        const double x = left + (c.column - 0.5) * column;
        const std::vector<double> ys = pages[0].HorizontalsAt(x);
        const bool ruled = std::any_of(
            ys.begin(), ys.end(), [&](double y) { return std::abs(y - parent_bottom) < kTol; });
        EXPECT_EQ(ruled, c.ruled) << "column " << c.column << " under " << parent_bottom << " in "
                                  << ::testing::PrintToString(ys);
    }
}

TEST_F(PrintedLayout, NoWrappedTitleLineStartsWithClosingPunctuation) {
    const auto pages =
        Generate(kWide, Settings("wide.xml", 0, 100), Csv(files.Write("wide.csv", WideCsv(5))));
    ASSERT_EQ(pages.size(), 1u);
    int commas = 0;
    for (const PrintedLine &line : pages[0].lines) {
        if (line.text.empty())
            continue;
        EXPECT_NE(line.text.front(), U'，') << "a line starts with ，";
        EXPECT_NE(line.text.front(), U'）');
        EXPECT_NE(line.text.back(), U'（') << "a line ends with （";
        commas += static_cast<int>(std::count(line.text.begin(), line.text.end(), U'，'));
    }
    EXPECT_GE(commas, 6);  // the titles that carry one are printed
}

}  // namespace
}  // namespace qrp::testing
