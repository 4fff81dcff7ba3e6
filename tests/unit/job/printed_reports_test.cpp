// Realistic Chinese business reports as they reach the paper: wrapped
// titles and header-table cells inside their rules, every header and footer
// item and page number inside the printable area at the scale printed,
// amounts clear of the rule after them, every row once and the totals equal
// to the data's sums. Geometry comes
// from the page snapshot the outputs draw from; a glyph's ink from its
// outline in the face the snapshot names.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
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

const std::string kFixtures = std::string(QRP_FIXTURES) + "/printed/";
const std::string kBlank = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";

// The built-in PDF printer's pages are printed again on real printers:
// nothing of the header or footer within 5 mm of an edge.
constexpr double kBorder = 5 / 25.4;
// Between an amount's last digit and the rule after it.
constexpr double kAmountGap = 1.5 / 72;
// Ink that merely touches a rule (well under a printer's dot) is not a crossing.
constexpr double kTouch = 0.1 / 72;

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Glyph outlines of the faces a stream names, in em units.
class GlyphInk {
  public:
    GlyphInk() { FT_Init_FreeType(&library_); }
    ~GlyphInk() {
        for (auto &[key, face] : faces_)
            FT_Done_Face(face);
        FT_Done_FreeType(library_);
    }
    GlyphInk(const GlyphInk &) = delete;
    GlyphInk &operator=(const GlyphInk &) = delete;

    // The ink of a glyph drawn at (x, baseline) in a face of the stream;
    // empty (right <= left) for a glyph without outline.
    Box Of(const snap::FaceRef &ref, uint32_t glyph, double sizePt, double x, double baseline) {
        FT_Face face = Face(ref);
        Box box{x, baseline, x, baseline};
        if (!face || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0)
            return box;
        FT_BBox b;
        FT_Outline_Get_CBox(&face->glyph->outline, &b);
        const double k = sizePt / 72 / face->units_per_EM;
        // Synthetic bold thickens the outline, synthetic italic slants it.
        const double bold = ref.syntheticBold ? sizePt / 72 / 20 : 0;
        const double slant = ref.syntheticItalic ? 0.25 * b.yMax * k : 0;
        box.left = x + b.xMin * k - bold;
        box.right = x + b.xMax * k + bold + slant;
        box.top = baseline - b.yMax * k - bold;
        box.bottom = baseline - b.yMin * k + bold;
        return box;
    }

  private:
    FT_Face Face(const snap::FaceRef &ref) {
        const std::string key = ref.file + "#" + std::to_string(ref.index);
        auto it = faces_.find(key);
        if (it != faces_.end())
            return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library_, ref.file.c_str(), ref.index, &face) != 0)
            face = nullptr;
        EXPECT_NE(face, nullptr) << ref.file;
        faces_[key] = face;
        return face;
    }

    FT_Library library_ = nullptr;
    std::map<std::string, FT_Face> faces_;
};

// One printed line of text: the runs of one baseline joined where one
// starts where the previous ended, with the ink of its glyphs.
struct PrintedLine {
    std::u32string text;
    double end = 0, baseline = 0;
    std::vector<Box> ink;
    Box Bounds() const {
        Box b{1e9, 1e9, -1e9, -1e9};
        for (const Box &g : ink) {
            if (g.right <= g.left)
                continue;
            b.left = std::min(b.left, g.left);
            b.top = std::min(b.top, g.top);
            b.right = std::max(b.right, g.right);
            b.bottom = std::max(b.bottom, g.bottom);
        }
        return b;
    }
};

struct PrintedPage {
    std::vector<PrintedLine> lines;
    std::vector<snap::Line> rules;
};

std::vector<PrintedPage> ReadPages(const std::vector<uint8_t> &bytes, GlyphInk &inks) {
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
                continue;
            }
            const auto *run = std::get_if<snap::TextRun>(&op);
            if (!run)
                continue;
            PrintedLine *last = out.lines.empty() ? nullptr : &out.lines.back();
            if (!(last && std::abs(last->baseline - run->y) < 1e-6 &&
                  std::abs(last->end - run->x) < 0.01)) {
                out.lines.push_back({{}, run->x, run->y, {}});
                last = &out.lines.back();
            }
            const snap::FaceRef &face = reader->Faces().at(run->face);
            double x = run->x;
            for (size_t g = 0; g < run->glyphs.size(); ++g) {
                last->ink.push_back(inks.Of(face, run->glyphs[g], run->sizePt, x, run->y));
                x += run->advances[g];
            }
            last->text += run->chars;
            last->end = x;
        }
        pages.push_back(std::move(out));
    }
    return pages;
}

// A rule crosses ink when it passes through the glyph's box, not merely
// along its edge.
bool Crosses(const snap::Line &rule, const Box &g) {
    if (g.right <= g.left)
        return false;
    const double x1 = std::min(rule.x1, rule.x2), x2 = std::max(rule.x1, rule.x2);
    const double y1 = std::min(rule.y1, rule.y2), y2 = std::max(rule.y1, rule.y2);
    const bool horizontal = y2 - y1 < 1e-9;
    if (horizontal)
        return y1 > g.top + kTouch && y1 < g.bottom - kTouch && x1 < g.right - kTouch &&
               x2 > g.left + kTouch;
    return x1 > g.left + kTouch && x1 < g.right - kTouch && y1 < g.bottom - kTouch &&
           y2 > g.top + kTouch;
}

// The room between a line's ink and the ink of the nearest vertical rule to
// its right that runs beside it (a rule is stroked half to each side).
double GapToTheRuleAfter(const PrintedPage &page, const Box &ink) {
    double gap = 1e9;
    for (const snap::Line &r : page.rules) {
        const double y1 = std::min(r.y1, r.y2), y2 = std::max(r.y1, r.y2);
        if (std::abs(r.x1 - r.x2) > 1e-9 || y1 > ink.bottom || y2 < ink.top ||
            r.x1 < ink.right - kTouch)
            continue;
        gap = std::min(gap, r.x1 - r.width / 2 - ink.right);
    }
    return gap;
}

bool IsAmount(const std::u32string &text) {
    return !text.empty() && text.front() >= U'0' && text.front() <= U'9' &&
           text.find(U'.') != std::u32string::npos;
}

std::string Utf8(const std::u32string &text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The amounts of the rows: distinct, with cents, below 10,000 so that the
// totals of a page of rows fit the narrowest amount column.
long long AmountCents(int row, int column) {
    return (static_cast<long long>(row) * 184973 + column * 7919LL * row) % 999983 + row * 13 +
           column;
}

std::string Amount(long long cents) {
    std::string digits = std::to_string(cents / 100);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%02lld", cents % 100);
    return grouped + tail;
}

constexpr int kAmountColumns = 18;

std::string Csv(int rows) {
    std::string csv = "CODE,NAME";
    for (int f = 1; f <= kAmountColumns; ++f)
        csv.append(",A").append(std::to_string(f));
    csv.append("\n");
    for (int i = 1; i <= rows; ++i) {
        csv.append("K").append(std::to_string(1000 + i));
        csv.append(",单位").append(std::to_string(i));
        for (int f = 1; f <= kAmountColumns; ++f) {
            const long long c = AmountCents(i, f);
            char value[32];
            std::snprintf(value, sizeof value, ",%lld.%02lld", c / 100, c % 100);
            csv.append(value);
        }
        csv.append("\n");
    }
    return csv;
}

struct Paper {
    const char *name;
    double width, height;  // inches, portrait
};
constexpr Paper kA4{"A4", 210 / 25.4, 297 / 25.4};
constexpr Paper kB5{"B5", 182 / 25.4, 257 / 25.4};

struct Fixture {
    const char *file;
    Paper paper;
    bool landscape;
    int scale_type;
    std::vector<int> scales;
    int rows;
    int totals;  // the amount columns A1.. that carry a total
    // Texts of the header, the footer and the page number: each line that
    // starts with one of them must print inside the printable area.
    std::vector<std::u32string> edge_items;
};

// Every print scale from 10 to 200 % in steps of 10.
std::vector<int> EveryScale() {
    std::vector<int> scales;
    for (int scale = 10; scale <= 200; scale += 10)
        scales.push_back(scale);
    return scales;
}

const std::vector<Fixture> &Fixtures() {
    static const std::vector<Fixture> fixtures = {
        {"two-line-title.xml",
         kA4,
         false,
         0,
         {100},
         45,
         4,
         {U"应交增值税明细表", U"编制单位", U"单位：元", U"制表", U"审核", U"第"}},
        {"three-level-title.xml", kA4, false, 0, {100}, 45, 6, {U"科目发生额及余额表", U"第"}},
        {"header-table-b5.xml",
         kB5,
         false,
         0,
         {100},
         30,
         2,
         {U"销售出库汇总表", U"编制单位", U"第"}},
        {"header-page-number.xml",
         kA4,
         false,
         1,
         EveryScale(),  // 80, 100 and 120 % put the page number past the edge
         60,
         8,
         {U"往来款项余额表", U"编制单位", U"第"}},
        {"footer-large.xml",
         kA4,
         false,
         1,
         EveryScale(),  // from 130 % the page number nears the bottom edge
         40,
         3,
         {U"门店销售日报", U"制表", U"审核", U"第"}},
        {"twenty-columns.xml",
         kA4,
         true,
         0,
         {100},
         45,
         18,
         {U"科目余额及预算执行对照表", U"编制单位", U"单位：元", U"制表", U"审核", U"第"}},
    };
    return fixtures;
}

std::string Settings(const Fixture &f, int scale) {
    return std::string("<PrinterSet><Report><Name>") + f.file +
           "</Name><Printer><DriverName>PDF</DriverName><Paper>" + f.paper.name +
           "</Paper><ScaleType>" + std::to_string(f.scale_type) + "</ScaleType><Scale>" +
           std::to_string(scale) + "</Scale><Orient>" + (f.landscape ? "1" : "0") +
           "</Orient></Printer></Report></PrinterSet>";
}

class PrintedReports : public ::testing::Test {
  protected:
    void SetUp() override { UsePdfPrinter(files.pdf_dir); }
    void TearDown() override {
        for (QrpDataSet *d : datasets)
            qrp_dataset_free(d);
        device::PrinterDevice::ResetForTesting({});
    }

    // The pages as generated for output, and the print scale applied.
    std::vector<PrintedPage> Generate(const Fixture &f, int scale, double &printed_scale) {
        const std::string config = kFixtures + f.file;
        const std::string settings = files.Write("settings.xml", Settings(f, scale));
        char *error = nullptr;
        QrpDataSet *data = qrp_dataset_open_csv(
            files.Write(std::string(f.file) + ".csv", Csv(f.rows)).c_str(), &error);
        EXPECT_NE(data, nullptr) << (error ? error : "");
        free(error);
        if (!data)
            return {};
        datasets.push_back(data);
        job::TRvReport job;
        job.SetTemplateFile(kBlank);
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
        printed_scale = job.Writer->ScaleX;
        return ReadPages(*job.Writer->Stream, inks);
    }

    ScratchFiles files;
    std::vector<QrpDataSet *> datasets;
    GlyphInk inks;
};

TEST_F(PrintedReports, LookRightOnPaper) {
    for (const Fixture &f : Fixtures()) {
        for (int scale : f.scales) {
            SCOPED_TRACE(std::string(f.file) + " at " + std::to_string(scale) +
                         (f.scale_type ? " % (manual)" : " (automatic)"));
            double printed_scale = 0;
            const std::vector<PrintedPage> pages = Generate(f, scale, printed_scale);
            ASSERT_FALSE(pages.empty());
            const double k = printed_scale / 100;
            ASSERT_GT(k, 0);
            const double paper_w = f.landscape ? f.paper.height : f.paper.width;
            const double paper_h = f.landscape ? f.paper.width : f.paper.height;

            std::map<std::u32string, int> rows;
            int crossings = 0, outside = 0, cramped = 0;
            for (size_t p = 0; p < pages.size(); ++p) {
                const PrintedPage &page = pages[p];
                for (const PrintedLine &line : page.lines) {
                    // No glyph's ink crosses a rule.
                    for (const Box &g : line.ink) {
                        for (const snap::Line &rule : page.rules) {
                            if (Crosses(rule, g) && crossings++ < 3)
                                ADD_FAILURE() << "page " << p + 1 << ": a rule crosses “"
                                              << Utf8(line.text) << "”";
                        }
                    }
                    if (line.text.size() == 5 && line.text[0] == U'K')
                        ++rows[line.text];
                    // Right-aligned amounts keep clear of their cell's right rule.
                    if (IsAmount(line.text) &&
                        GapToTheRuleAfter(page, line.Bounds()) < kAmountGap && cramped++ < 3)
                        ADD_FAILURE() << "page " << p + 1 << ": “" << Utf8(line.text) << "” is "
                                      << GapToTheRuleAfter(page, line.Bounds()) * 72
                                      << " pt from the rule after it";
                    // Header, footer and page number inside the printable area.
                    const bool edge = std::any_of(
                        f.edge_items.begin(), f.edge_items.end(),
                        [&](const std::u32string &item) { return line.text.rfind(item, 0) == 0; });
                    if (!edge)
                        continue;
                    const Box b = line.Bounds();
                    const bool inside = b.left * k >= kBorder && b.top * k >= kBorder &&
                                        b.right * k <= paper_w - kBorder &&
                                        b.bottom * k <= paper_h - kBorder;
                    if (!inside && outside++ < 3)
                        ADD_FAILURE()
                            << "page " << p + 1 << ": “" << Utf8(line.text) << "” prints at "
                            << b.left * k * 25.4 << ".." << b.right * k * 25.4 << " mm across, "
                            << b.top * k * 25.4 << ".." << b.bottom * k * 25.4 << " mm down";
                }
            }
            EXPECT_EQ(crossings, 0);
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(cramped, 0);
            // Every page carries its number.
            for (size_t p = 0; p < pages.size(); ++p) {
                std::u32string number = U"第";
                for (char c : std::to_string(p + 1))
                    number += static_cast<char32_t>(c);
                EXPECT_TRUE(
                    std::any_of(pages[p].lines.begin(), pages[p].lines.end(),
                                [&](const PrintedLine &l) { return l.text.rfind(number, 0) == 0; }))
                    << "page " << p + 1 << " has no page number";
            }
            // Every row once.
            EXPECT_EQ(rows.size(), static_cast<size_t>(f.rows));
            for (const auto &[code, count] : rows)
                EXPECT_EQ(count, 1) << Utf8(code);
            // The totals are the sums of the data.
            // The totals are the data's sums, printed once (the footer
            // after them may start a page of its own).
            for (int column = 1; column <= f.totals; ++column) {
                long long sum = 0;
                for (int row = 1; row <= f.rows; ++row)
                    sum += AmountCents(row, column);
                const std::string total = Amount(sum);
                int printed = 0;
                for (const PrintedPage &page : pages)
                    printed += static_cast<int>(
                        std::count_if(page.lines.begin(), page.lines.end(),
                                      [&](const PrintedLine &l) { return Utf8(l.text) == total; }));
                EXPECT_EQ(printed, 1) << "no total " << total << " of A" << column;
            }
        }
    }
}

}  // namespace
}  // namespace qrp::testing
