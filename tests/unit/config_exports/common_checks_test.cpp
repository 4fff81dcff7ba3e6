// The checks every column export makes before it edits, in their order, and
// that a refused call leaves the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "config_test_support.h"

namespace {

using namespace config_test;

// One export wrapped so that the tests can run the same checks on each. without_input is empty for
// an export that takes no titles or states, and a caller must test it before calling.
struct Export {
    const char *name;
    std::function<bool(const char *file, char **msg)> with_input;     // a valid request
    std::function<bool(const char *file, char **msg)> without_input;  // empty titles/states
};

std::vector<Export> Exports() {
    return {
        {"SetConfigFieldTitle",
         [](const char *f, char **m) {
             Strings t{"CODE=x"};
             return SetConfigFieldTitle(f, t.p, m);
         },
         [](const char *f, char **m) {
             Strings t{};
             // An empty list here and a null pointer in the SetConfigIndexTitle entry below cover
             // both ways of passing no titles.
             t.p = qrp_strings_new();
             return SetConfigFieldTitle(f, t.p, m);
         }},
        {"SetConfigIndexTitle",
         [](const char *f, char **m) {
             Strings t{"1=x"};
             return SetConfigIndexTitle(f, t.p, m);
         },
         [](const char *f, char **m) { return SetConfigIndexTitle(f, nullptr, m); }},
        {"SetConfigFieldList",
         [](const char *f, char **m) { return SetConfigFieldList(f, "1", m); },
         [](const char *f, char **m) { return SetConfigFieldList(f, "", m); }},
        {"GetConfigFieldList",
         [](const char *f, char **m) {
             // These only receive the results, so this export has no input that could be missing.
             Strings a, b;
             return GetConfigFieldList(f, &a.p, &b.p, m);
         },
         nullptr},
    };
}

// A file that must be refused and the message expected for it, whichever export is called.
struct BadFile {
    const char *what;
    const char *content;  // nullptr: no such file; "<dir>": a directory
    const char *message;
};

// The entries go through the checks in turn: the file exists, it parses, its report type is
// accepted, it has a DataView band. An entry meant for a later check must pass the earlier ones;
// the last one, RvAccount, passes the type check and fails only for want of a band. The report
// type ignores letter case but not blanks, while the band type must match exactly.
const BadFile kBadFiles[] = {
    {"missing", nullptr, kNoFile},
    {"directory", "<dir>", kNoFile},
    {"empty", "", kBadXml},
    {"malformed", "<Report Type=\"RvCustom\"><Band>", kBadXml},
    {"position report", "<R Type=\"RvPosition\"><Band Type=\"DataView\"><F/></Band></R>",
     kNotCustom},
    {"blanks around the type", "<R Type=\" RvCustom\"><Band Type=\"DataView\"><F/></Band></R>",
     kNotCustom},
    {"no type", "<R><Band Type=\"DataView\"><F/></Band></R>", kNotCustom},
    {"band type in other letter case",
     "<R Type=\"RvCustom\"><Band Type=\"dataview\"><F/></Band></R>", kNoBand},
    {"no band", "<R Type=\"RvAccount\"><Row/></R>", kNoBand},
};

// Returns the path in each case, even when nothing is created there, so that the missing file can
// be tried as well.
std::string Place(const Scratch &s, const BadFile &bad) {
    std::string path = (s.Dir() / "report.xml").string();
    if (!bad.content)
        return path;
    // Turned into a std::string so that the text is compared and not the pointers.
    if (std::string(bad.content) == "<dir>") {
        std::filesystem::create_directory(path);
        return path;
    }
    return s.Write("report.xml", bad.content);
}

TEST(CommonChecks, RefusedFilesGiveTheirMessageAndStayUnchanged) {
    for (const Export &e : Exports()) {
        for (const BadFile &bad : kBadFiles) {
            // A new directory for each pair, so no file or directory from the previous entry is in
            // the way.
            Scratch s;
            std::string path = Place(s, bad);
            // Read after the file is placed and before the export runs. A missing file or a
            // directory has no content to compare, hence the empty text.
            std::string before =
                bad.content && std::filesystem::is_regular_file(path) ? ReadFile(path) : "";
            // Msg starts out holding an old message, so a match proves that the export replaced
            // it.
            Msg msg;
            EXPECT_FALSE(e.with_input(path.c_str(), &msg.p)) << e.name << ": " << bad.what;
            EXPECT_EQ(msg.str(), bad.message) << e.name << ": " << bad.what;
            if (std::filesystem::is_regular_file(path)) {
                EXPECT_EQ(ReadFile(path), before) << e.name << ": " << bad.what;
            }
        }
    }
}

TEST(CommonChecks, TypeComparesLetterCaseFree) {
    Scratch s;
    std::string path = s.Write(
        "r.xml", "<R Type=\"rvCUSTOM\"><Band Type=\"DataView\"><F Field=\"CODE\"/></Band></R>");
    // The exports run in turn on the same file, so each must still accept what the ones before it
    // saved.
    for (const Export &e : Exports()) {
        Msg msg;
        EXPECT_TRUE(e.with_input(path.c_str(), &msg.p)) << e.name << ": " << msg.str();
        // Success must replace the old message with an empty one, not leave it standing.
        EXPECT_EQ(msg.str(), "") << e.name;
    }
}

// Each call has two faults at once, and the message shows which check came first. A missing file
// without titles reports the file; a malformed file without titles reports the titles, so it was
// not parsed by then.
TEST(CommonChecks, ExistenceIsCheckedBeforeInputAndInputBeforeLoading) {
    Scratch s;
    std::string missing = (s.Dir() / "none.xml").string();
    std::string malformed = s.Write("bad.xml", "<R");
    for (const Export &e : Exports()) {
        if (!e.without_input)
            continue;
        Msg msg;
        EXPECT_FALSE(e.without_input(missing.c_str(), &msg.p));
        EXPECT_EQ(msg.str(), kNoFile) << e.name;
        EXPECT_FALSE(e.without_input(malformed.c_str(), &msg.p));
        // name is a plain C string, so one side is made a std::string to compare the text.
        EXPECT_EQ(msg.str(), e.name == std::string("SetConfigFieldList") ? kNoStates : kNoTitles)
            << e.name;
    }
}

TEST(CommonChecks, NullArgumentsAreRefusedWithoutCrashing) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    std::string before = ReadFile(path);
    // Shared by the four calls. Neighbouring calls expect different messages, so one left over
    // from the call before would fail the check.
    Msg msg;
    EXPECT_FALSE(SetConfigFieldTitle(nullptr, nullptr, &msg.p));
    EXPECT_EQ(msg.str(), kNoFile);
    EXPECT_FALSE(SetConfigIndexTitle(path.c_str(), nullptr, &msg.p));
    EXPECT_EQ(msg.str(), kNoTitles);
    EXPECT_FALSE(SetConfigFieldList(path.c_str(), nullptr, &msg.p));
    EXPECT_EQ(msg.str(), kNoStates);
    EXPECT_FALSE(GetConfigFieldList(nullptr, nullptr, nullptr, &msg.p));
    EXPECT_EQ(msg.str(), kNoFile);

    // Without a message variable the result still comes back.
    Strings titles{"CODE=新"};
    EXPECT_FALSE(SetConfigFieldTitle(path.c_str(), nullptr, nullptr));
    // The state string 1 is refused for this file, though the one-column file in the letter case
    // test accepts it.
    EXPECT_FALSE(SetConfigFieldList(path.c_str(), "1", nullptr));
    // Has to come before the last call, which is accepted and may change the file.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(SetConfigFieldTitle(path.c_str(), titles.p, nullptr));
}

TEST(CommonChecks, GetConfigFieldListWithoutListReferencesFailsCleanly) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    Msg msg;
    Strings map;
    EXPECT_FALSE(GetConfigFieldList(path.c_str(), nullptr, &map.p, &msg.p));
    EXPECT_NE(msg.str(), "");
    // The failed call must not hand back a map, even though the caller gave a place for one.
    EXPECT_EQ(map.p, nullptr);
}

// The result is true even for a null path or a file that does not exist, so it says nothing about
// the file.
TEST(ConfigAdjustPos, AcceptsAnythingAndTouchesNothing) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    std::string before = ReadFile(path);
    EXPECT_TRUE(ConfigAdjustPos(path.c_str(), 12345));
    EXPECT_TRUE(ConfigAdjustPos(nullptr, -1));
    EXPECT_TRUE(ConfigAdjustPos("/no/such/file.xml", 0));
    EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
