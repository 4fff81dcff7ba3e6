// Malformed and hostile configurations: every build returns its result and
// message, whatever the input.
#include <gtest/gtest.h>

#include <functional>

#include "layout_env.h"

namespace qrp::layout {
namespace {

using testing::Env;

std::string Repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Puts count identical visible columns into one DataView band. The length is pasted into the XML
// as given, so a case can pass text such as 1e308 that no page could hold.
std::string Columns(int count, const char *length) {
    return "<Band Type=\"DataView\">" +
           Repeat(std::string("<DataField Field=\"F\" Title=\"t\" Visible=\"1\" Length=\"") +
                      length + "\"/>",
                  count) +
           "</Band>";
}

// A depth of 200 gives 200 opening tags, one non-ASCII character and 200 closing tags. The markup
// stays well formed, so Load accepts it and the builder itself has to cope with the depth.
std::string Nested(int depth) {
    return Repeat("<n>", depth) + "深" + Repeat("</n>", depth);
}

using Builder = bool (*)(LayoutContext &, const xml::Node &, std::string &);

TEST(HostileConfigurations, BuildsAnswerWithTheirMessage) {
    // Answers a layout that cannot be placed. A total item with BeginIndex 3 over 2 columns gets
    // this text, while a parent title starting past the last column is tolerated and the build
    // still succeeds.
    const char *kError = "初始化报表过程中出错！";
    // Answers columns that fit at no scale. With lengths in millimetres, 10,000 columns of 10 come
    // to about 3937 inches, and 100 * 8.27 / 3937.6 is about 0.21, which rounds to a scale of 0.
    // The same number of columns at 0.01 is under 4 inches wide and builds.
    const char *kScale = "打印设置错误，请检查！";
    const struct {
        const char *what;
        Builder build;
        // Held as std::string because the large inputs are concatenated when the table is built; a
        // plain pointer into such a temporary would dangle.
        std::string xml;
        bool ok;
        // The exact text left in the message argument, empty where the build succeeds.
        const char *message;
    } cases[] = {
        {"no bands at all", BuildCustomReport, "<R/>", true, ""},
        {"10,000 narrow columns with titles and totals", BuildCustomReport,
         "<R>" + Columns(10000, "0.01") +
             "<Band Type=\"DataTitle\"><Row Type=\"RvTitleParent\"><TitleFiled BeginIndex=\"1\" "
             "Count=\"10000\" Type=\"RvText\">all</TitleFiled></Row><Row Type=\"RvTitleIndex\"/>"
             "<Row Type=\"RvTitleDetail\"/></Band><Band Type=\"Total\">" +
             Repeat("<T Type=\"RvTotal\"/>", 10000) + "</Band></R>",
         true, ""},
        {"10,000 columns too wide for any scale", BuildCustomReport,
         "<R>" + Columns(10000, "10") + "</R>", false, kScale},
        {"huge lengths", BuildCustomReport, "<R>" + Columns(3, "1e308") + "</R>", false, kScale},
        {"negative lengths and heights", BuildCustomReport,
         "<R>" + Columns(3, "-50") +
             "<Band Type=\"Header\"><Row Height=\"-10\"><I Type=\"RvText\" "
             "Margin=\"-900\">x</I></Row>"
             "<RowTable Height=\"-500\"><TR Height=\"-5\"><C Type=\"RvText\" LengthBase=\"-20%\" "
             "Height=\"-3\">y</C></TR></RowTable></Band>"
             "<Band Type=\"DataTitle\"><Row Type=\"RvTitleDetail\" Height=\"-8\"/></Band></R>",
         true, ""},
        {"total item past the last column", BuildCustomReport,
         "<R>" + Columns(2, "20") +
             "<Band Type=\"Total\"><T BeginIndex=\"3\" Type=\"RvTotal\"/></Band></R>",
         false, kError},
        {"parent title past the last column with an enormous count", BuildCustomReport,
         "<R>" + Columns(2, "20") +
             "<Band Type=\"DataTitle\"><Row Type=\"RvTitleParent\"><TitleFiled "
             "BeginIndex=\"2147483647\" "
             "Count=\"2147483647\" Type=\"RvText\">x</TitleFiled><TitleFiled BeginIndex=\"1\" "
             "Count=\"2147483647\" Type=\"RvParam\">'a'</TitleFiled></Row></Band></R>",
         true, ""},
        {"title grid beyond any report", BuildCustomReport,
         "<R>" + Columns(5000, "0.01") + "<Band Type=\"DataTitle\">" +
             Repeat("<Row Type=\"RvTitleText\"/>", 5000) + "</Band></R>",
         false, kError},
        {"deep nesting inside items", BuildCustomReport,
         "<R><Band Type=\"Header\"><Row><I Type=\"RvText\">" + Nested(200) +
             "</I></Row></Band><Band Type=\"DataTitle\"><Row Type=\"RvTitleDetail\">" +
             Nested(200) + "</Row></Band>" + Columns(1, "20") + "</R>",
         true, ""},
        {"odd fonts and percentages", BuildCustomReport,
         "<R><Band Type=\"Header\"><RowTable Height=\"10\"><TR Height=\"10\">"
         "<C Type=\"RvText\" LengthBase=\"1e300%\" Font=\"Size:-5\">a</C></TR><TR>"
         "<C Type=\"RvText\" Font=\"Size:99999;Style:,,,\">b</C></TR></RowTable></Band></R>",
         true, ""},
        {"a long parameter expression", BuildCustomReport,
         "<R><Band Type=\"Header\"><Row><I Type=\"RvParam\">" + Repeat("'x'+A+", 20000) +
             "</I></Row></Band></R>",
         true, ""},
        {"account report with 2,000 columns", BuildAccountReport,
         "<R>" + Columns(2000, "30") + "</R>", true, ""},
        {"account report with hostile lengths", BuildAccountReport,
         "<R><Band Type=\"DataView\" Height=\"1e308\"><DataField Field=\"A\" Visible=\"1\" "
         "Length=\"-1e308\"/><DataField Field=\"B\" Visible=\"1\" Length=\"nan\"/></Band></R>",
         true, ""},
        {"position report with hostile numbers", BuildPositionReport,
         "<R><Band Width=\"1e308\" Height=\"-5\"><I Type=\"RvText\" X=\"-1e308\" "
         "Width=\"abc\">x</I>"
         "<I Type=\"RaveBitmap\" BitName=\"Region1\"/></Band></R>",
         false, kError},
    };
    for (const auto &c : cases) {
        // A new Env for each case keeps component numbers, column widths and the page of one build
        // from reaching the next. It also owns the parsed document, so the node passed to the
        // builder stays valid during the call.
        Env env;
        // The leftover text shows that a successful build clears the message and a failing one
        // replaces it. Starting from an empty string would hide a builder that never writes to it.
        std::string message = "old";
        // EXPECT rather than ASSERT, so that one failing case still lets the remaining rows run.
        EXPECT_EQ(c.build(env.context, env.Load(c.xml), message), c.ok) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
}

TEST(HostileConfigurations, NonElementRootChildrenAreIgnored) {
    Env env;
    std::string message;
    // Puts a comment, a processing instruction and loose text beside the bands, and a comment and
    // text beside the only DataField. BeginIndex counts from 1, so the total item with 2 lands on
    // that DataField.
    xml::Node root = env.Load(
        "<R><!-- c --><?pi x?>text<Band Type=\"DataView\"><!-- c --><DataField Field=\"A\" "
        "Visible=\"1\"/>loose text</Band><Band Type=\"Total\"><T BeginIndex=\"2\" "
        "Type=\"RvText\">x</T>"
        "</Band></R>");
    // The comment and the loose text take column positions 1 and 3.
    ASSERT_TRUE(BuildCustomReport(env.context, root, message)) << message;
    // The count covers the band's child nodes, not just its DataField elements: comment, field,
    // text. Skipping the other nodes would renumber the columns and move the total item.
    EXPECT_EQ(env.state.ColumnCount, 3);
    EXPECT_EQ(env.state.VisibleColumnCount, 1);
    // A position that is no visible field keeps its slot with width 0, so the real column is found
    // at zero-based index 1.
    EXPECT_EQ(env.state.ColumnWidths[0], 0);
    EXPECT_GT(env.state.ColumnWidths[1], 0);
}

}  // namespace
}  // namespace qrp::layout
