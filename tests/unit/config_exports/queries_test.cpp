// What a configuration offers to the print and preview code.
#include <gtest/gtest.h>

#include <string>

#include "config/column_edits.h"
#include "config_test_support.h"

namespace {

using namespace config_test;

// Puts small documents before HasColumnInfo, IsPositionConfig and IsModelConfig and compares both
// the answer and the message. A case without content uses a path that was never written, which
// stands for the missing file. Each case has its own scratch directory.
struct Doc {
    const char *what;
    const char *content;  // nullptr: no such file
};

TEST(HasColumnInfo, AnswersAndMessages) {
    // The type is compared without regard to letter case, and one DataField anywhere among the
    // elements of the band is enough. Other elements and comments do not count.
    struct Case {
        Doc doc;
        bool result;
        const char *message;
    } cases[] = {
        {{"missing", nullptr}, false, kNoFile},
        {{"malformed", "<R Type="}, false, kBadXml},
        {{"model", "<R Type=\"RvModel\"/>"},
         false,
         "配置文件指定的报表类型不是自定义报表(RvCustom)或(RvAccount)！"},
        {{"no band", "<R Type=\"RvCustom\"/>"}, false, kNoBand},
        {{"no DataField",
          "<R Type=\"RvCustom\"><Band Type=\"DataView\"><Col/><!-- c --></Band></R>"},
         false,
         "配置文件中不存在列信息节点"},
        {{"columns", "<R Type=\"rvaccount\"><Band Type=\"DataView\"><X/><DataField/></Band></R>"},
         true,
         ""},
    };
    for (const Case &c : cases) {
        Scratch s;
        std::string path =
            c.doc.content ? s.Write("r.xml", c.doc.content) : (s.Dir() / "r.xml").string();
        // The old text shows that the message is replaced in every case, and emptied on success.
        std::string msg = "old";
        EXPECT_EQ(qrp::config::HasColumnInfo(path, msg), c.result) << c.doc.what;
        EXPECT_EQ(msg, c.message) << c.doc.what;
    }
}

TEST(HasColumnInfo, NoConfigurationMeansNoLimit) {
    std::string msg = "untouched";
    // An empty path is accepted before the message is touched, unlike a successful check, which
    // empties it.
    EXPECT_TRUE(qrp::config::HasColumnInfo("", msg));
    EXPECT_EQ(msg, "untouched");
}

TEST(ReportKindQueries, PositionAndModel) {
    // Letter case is ignored but blanks are not trimmed, so "RvModel " is no model. The message is
    // kNoFile even beside a true answer, so callers must go by the result.
    struct Case {
        Doc doc;
        bool position;
        bool model;
        const char *message;
    } cases[] = {
        {{"missing", nullptr}, false, false, kNoFile},
        {{"malformed", "<R"}, false, false, kBadXml},
        {{"position", "<R Type=\"RVPOSITION\"/>"}, true, false, kNoFile},
        {{"model", "<R Type=\"RvModel\" Name=\"A\"/>"}, false, true, kNoFile},
        {{"blank around", "<R Type=\"RvModel \"/>"}, false, false, kNoFile},
        {{"custom", "<R Type=\"RvCustom\"/>"}, false, false, kNoFile},
    };
    for (const Case &c : cases) {
        Scratch s;
        std::string path =
            c.doc.content ? s.Write("r.xml", c.doc.content) : (s.Dir() / "r.xml").string();
        std::string msg;
        EXPECT_EQ(qrp::config::IsPositionConfig(path, msg), c.position) << c.doc.what;
        EXPECT_EQ(msg, c.message) << c.doc.what;
        // Emptied so that the next check sees the message of the second query.
        msg.clear();
        EXPECT_EQ(qrp::config::IsModelConfig(path, msg), c.model) << c.doc.what;
        EXPECT_EQ(msg, c.message) << c.doc.what;
    }
}

}  // namespace
