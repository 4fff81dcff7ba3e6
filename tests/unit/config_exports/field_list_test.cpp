// Listing the columns and setting their visibility all at once.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "config_test_support.h"

namespace {

using namespace config_test;

// Runs the column listing and the all-at-once visibility edit against files in a scratch
// directory. Each test copies a fixture or writes a small XML, calls the C interface with lists
// and a message it owns, and judges the result by the returned lists, the message or the file
// itself. A listed line is a visibility digit followed by the title, one line per position of the
// column band. The states string for SetConfigFieldList counts the same positions, so a test can
// write states and compare them with what Visibility reads back. The later tests cover file
// permissions and a save that fails.
TEST(GetConfigFieldList, CreatesListsOfColumnsAndFieldTitles) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    Strings list, map;
    Msg msg;
    // Both list pointers start as null, so the call has to create the lists; the wrappers free
    // them when the test ends.
    ASSERT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << msg.str();
    EXPECT_EQ(msg.str(), "");
    EXPECT_EQ(Lines(list.p),
              (std::vector<std::string>{"1编号", "1本期", "0", "0备注", "0代码", "0空"}));
    // "code" replaces the line of "CODE" (names fold A to Z); a blank field has no line.
    EXPECT_EQ(Lines(map.p), (std::vector<std::string>{"code=代码", "AMOUNT=本期", "NOTE=备注"}));
}

TEST(GetConfigFieldList, ClearsListsTheCallerPasses) {
    Scratch s;
    std::string path = s.Copy("account.xml");
    Strings list{"stale"}, map{"NAME=旧", "X=y"};
    QrpStrings *list_before = list.p;
    Msg msg;
    ASSERT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << msg.str();
    // The caller's list is emptied and refilled in place, so a handle kept from before the call
    // still points to the current list.
    EXPECT_EQ(list.p, list_before);
    EXPECT_EQ(Lines(list.p), (std::vector<std::string>{"1姓名", "0部门"}));
    EXPECT_EQ(Lines(map.p), (std::vector<std::string>{"NAME=姓名", "DEPT=部门"}));
}

TEST(GetConfigFieldList, EmptyTitlesAndOnlyExactVisibleOne) {
    Scratch s;
    std::string path = s.Write("r.xml",
                               "<R Type=\"RvCustom\"><Band Type=\"DataView\">"
                               "<DataField Field=\"A\" Visible=\" 1\"/>"
                               "<DataField Field=\"B\" Title=\"乙\" Visible=\"true\"/>"
                               "<DataField Field=\"A\" Title=\"\" Visible=\"1\"/>"
                               "</Band></R>");
    Strings list, map;
    Msg msg;
    ASSERT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << msg.str();
    // Only the exact text "1" counts as visible: " 1" is not trimmed and "true" is not understood,
    // so both give 0. A missing title leaves the digit alone on its line.
    EXPECT_EQ(Lines(list.p), (std::vector<std::string>{"0", "0乙", "1"}));
    EXPECT_EQ(Lines(map.p), (std::vector<std::string>{"B=乙"}));  // an empty title removes A
}

TEST(ColumnEdits, AnyElementOfTheColumnBandIsAColumnPosition) {
    // Elements that are not DataField are listed and edited like columns.
    Scratch s;
    std::string path = s.Write("r.xml",
                               "<R Type=\"RvCustom\"><Band Type=\"DataView\">"
                               "<DataField Field=\"A\" Title=\"甲\" Visible=\"1\"/>"
                               "<Note Field=\"N\" Title=\"注\" Visible=\"1\"/>"
                               "</Band></R>");
    Strings list, map;
    Msg msg;
    ASSERT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << msg.str();
    EXPECT_EQ(Lines(list.p), (std::vector<std::string>{"1甲", "1注"}));
    EXPECT_EQ(Lines(map.p), (std::vector<std::string>{"A=甲", "N=注"}));

    Strings titles{"N=备注"};
    ASSERT_TRUE(SetConfigFieldTitle(path.c_str(), titles.p, &msg.p)) << msg.str();
    // The first digit goes to the DataField and the second to the Note, so "10" hides the Note.
    ASSERT_TRUE(SetConfigFieldList(path.c_str(), "10", &msg.p)) << msg.str();
    EXPECT_NE(ReadFile(path).find("<Note Field=\"N\" Title=\"备注\" Visible=\"0\"/>"),
              std::string::npos)
        << ReadFile(path);
}

TEST(GetConfigFieldList, MissingFileLeavesTheListsAlone) {
    Scratch s;
    std::string missing = (s.Dir() / "none.xml").string();
    Strings list{"keep"}, map;
    Msg msg;
    // A missing file fails before the lists are touched: the filled one keeps its line and the
    // null one is not created.
    EXPECT_FALSE(GetConfigFieldList(missing.c_str(), &list.p, &map.p, &msg.p));
    EXPECT_EQ(Lines(list.p), std::vector<std::string>{"keep"});
    EXPECT_EQ(map.p, nullptr);
}

TEST(GetConfigFieldList, RefusedDocumentsStillHandBackEmptyLists) {
    Scratch s;
    std::string path = s.Write("r.xml", "<R Type=\"RvModel\"/>");
    Strings list, map{"X=1"};
    Msg msg;
    // Here the file can be read and only its type is refused. By then the null list has been
    // created and the filled map emptied, unlike with a missing file.
    EXPECT_FALSE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p));
    ASSERT_NE(list.p, nullptr);
    EXPECT_EQ(qrp_strings_count(list.p), 0);
    EXPECT_EQ(qrp_strings_count(map.p), 0);
}

// Returns one "0" or "1" per position. It uses EXPECT_TRUE because the ASSERT macros of GoogleTest
// need a function that returns void.
std::vector<std::string> Visibility(const std::string &path) {
    Strings list, map;
    Msg msg;
    EXPECT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << msg.str();
    std::vector<std::string> flags;
    for (const std::string &line : Lines(list.p))
        flags.push_back(line.substr(0, 1));
    return flags;
}

TEST(SetConfigFieldList, SetsEveryColumnFromTheTrimmedStates) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    Msg msg;
    ASSERT_TRUE(SetConfigFieldList(path.c_str(), " \t010111\r\n", &msg.p)) << msg.str();
    EXPECT_EQ(msg.str(), "");
    // Position 3 is a comment: it takes a state but has nothing to show.
    EXPECT_EQ(Visibility(path), (std::vector<std::string>{"0", "1", "0", "1", "1", "1"}));
    std::string text = ReadFile(path);
    // The OLD column is outside the column band, so it takes no state and keeps its own.
    EXPECT_NE(text.find("<DataField Field=\"OLD\" Title=\"旧列\" Visible=\"1\"/>"),
              std::string::npos);
}

TEST(SetConfigFieldList, RefusedStatesChangeNothing) {
    const std::string count = "配置文件中报表的字段数目与更新状态列表不一致！";
    const std::string element = "更新状态列表存在不合法元素！";
    // custom.xml has six positions. Trimmed states of another length fail on the count; six
    // characters with anything but 0 and 1 fail on the element. Length is counted in bytes, as
    // "10101\xe4" has six, and a blank inside the text is not trimmed.
    struct Case {
        std::string states;
        std::string message;
    } cases[] = {
        {"10101", count},
        {"1010111", count},
        {"   ", count},  // not empty before trimming, empty after
        {std::string(10000, '1'), count},
        {"1a1111", element},
        {"111112", element},
        {"1 0111", element},
        {"10101\xe4", element},
    };
    Scratch s;
    std::string path = s.Copy("custom.xml");
    std::string before = ReadFile(path);
    // One file serves all cases, because a refused edit must leave it as it was.
    for (const Case &c : cases) {
        Msg msg;
        EXPECT_FALSE(SetConfigFieldList(path.c_str(), c.states.c_str(), &msg.p)) << c.states.size();
        EXPECT_EQ(msg.str(), c.message) << c.states.substr(0, 20);
        EXPECT_EQ(ReadFile(path), before);
    }
}

TEST(ConfigWrites, ReadOnlyFilesAreMadeWritableAndSaved) {
    Scratch s;
    std::string path = s.Copy("account.xml");
    // By default this call replaces all permission bits, so the owner loses the write bit.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    Msg msg;
    ASSERT_TRUE(SetConfigFieldList(path.c_str(), "01", &msg.p)) << msg.str();
    EXPECT_EQ(Visibility(path), (std::vector<std::string>{"0", "1"}));
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST(ConfigWrites, ReadOnlyFileStaysWritableAfterARefusedEdit) {
    Scratch s;
    std::string path = s.Copy("account.xml");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    Msg msg;
    // One state for two columns is refused, yet the write bit is there afterwards: the file is
    // made writable before the edit is known to succeed.
    EXPECT_FALSE(SetConfigFieldList(path.c_str(), "0", &msg.p));
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

// A file size limit makes writing the new file fail, for root as well.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error instead.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the signal is still ignored as long as the low limit
        // holds.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(ConfigWrites, AFailedSaveReportsAndKeepsTheOldFile) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    std::string before = ReadFile(path);
    Strings titles{"CODE=新编号"};
    Msg list_msg, title_msg, index_msg;
    bool list_ok, title_ok, index_ok;
    {
        // The limit holds for every file the process writes, so the results are only stored here
        // and checked after the block, when a test report can be written again.
        FileSizeLimit limit(64);
        list_ok = SetConfigFieldList(path.c_str(), "000000", &list_msg.p);
        title_ok = SetConfigFieldTitle(path.c_str(), titles.p, &title_msg.p);
        Strings index{"1=新"};
        index_ok = SetConfigIndexTitle(path.c_str(), index.p, &index_msg.p);
    }
    EXPECT_FALSE(list_ok);
    EXPECT_FALSE(title_ok);
    EXPECT_FALSE(index_ok);
    EXPECT_EQ(list_msg.str(), kSaveFailed);
    EXPECT_EQ(title_msg.str(), kSaveFailed);
    EXPECT_EQ(index_msg.str(), kSaveFailed);
    EXPECT_EQ(ReadFile(path), before);
    std::vector<std::filesystem::path> left;
    for (const auto &entry : std::filesystem::directory_iterator(s.Dir()))
        left.push_back(entry.path());
    // Only custom.xml may remain in the directory.
    EXPECT_EQ(left.size(), 1u) << "a temporary file was left behind";
}

}  // namespace
