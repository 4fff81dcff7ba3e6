// Saving: encoding, declaration and comments kept, indentation, and safe replacement.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "temp_dir.h"
#include "unprivileged.h"
#include "xml/document.h"

namespace {

using qrp::testing::RanUnprivileged;
using qrp::testing::ReadBytes;
using qrp::testing::TempDir;
using qrp::testing::WriteBytes;
using qrp::xml::Document;

// Saves documents into a temporary directory and compares the bytes on disk with what was there
// before. The successful cases check that a save changes nothing but the edit; the failing ones
// check that Save returns a false status with a message and that the old file survives. FileCount
// shows whether a save left a second file in the directory. Several tests change process limits or
// file modes around the call to Save.
const std::string kFixtures = QRP_FIXTURES "/xml/";

// Counts the direct entries of the directory, folders included, without descending.
size_t FileCount(const std::filesystem::path &dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(DocumentSave, Gb2312RoundTripKeepsEverythingUntouched) {
    TempDir dir;
    std::string path = dir.File("report.xml");
    std::string original = ReadBytes(kFixtures + "report_gb2312.xml");
    WriteBytes(path, original);

    // Unchanged, the document comes back byte for byte (the fixture is indented by two).
    auto loaded = Document::Load(path);
    ASSERT_TRUE(loaded) << loaded.error;
    ASSERT_TRUE(loaded.document->Save(path)) << "save";
    EXPECT_EQ(ReadBytes(path), original);

    // One edit changes only that value.
    auto again = Document::Load(path);
    ASSERT_TRUE(again) << again.error;
    again.document->Root().SetAttribute("Title", "采购明细表");
    ASSERT_TRUE(again.document->Save(path));
    std::string saved = ReadBytes(path);
    std::string expected = original;
    // A Chinese character takes two bytes in GB2312. The search uses three characters, 销售明, to pin
    // the match to the title, but only the first 4 bytes, 销售, are replaced; 明 stays.
    expected.replace(expected.find("\xcf\xfa\xca\xdb\xc3\xf7"), 4,
                     "\xb2\xc9\xb9\xba");  // 销售 -> 采购
    EXPECT_EQ(saved, expected);
}

TEST(DocumentSave, IndentsByTwoBlanksAndKeepsMissingDeclarationOut) {
    auto loaded = Document::LoadFromString("<r><a><b>1</b></a><!--c--><a/></r>");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.document->SaveToString(),
              "<r>\n  <a>\n    <b>1</b>\n  </a>\n  <!--c-->\n  <a/>\n</r>\n");
}

// Mode 0444 plus the owner's write bit 0200 gives the 0644 expected below. The other bits must
// come through the replacement unchanged.
TEST(DocumentSave, ReadOnlyFileGetsOwnerWriteAndIsReplaced) {
    TempDir dir;
    std::string path = dir.File("ro.xml");
    WriteBytes(path, "<r/>");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto loaded = Document::Load(path);
    ASSERT_TRUE(loaded);
    loaded.document->Root().SetAttribute("a", "1");
    auto status = loaded.document->Save(path);
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(ReadBytes(path), "<r a=\"1\"/>\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(FileCount(dir.path()), 1u);
}

TEST(DocumentSave, FailedWriteLeavesOldFileWhole) {
    TempDir dir;
    std::string path = dir.File("big.xml");
    const std::string old_bytes = "<r>old</r>\n";
    WriteBytes(path, old_bytes);
    Document doc;
    auto root = doc.CreateRoot("r");
    // 2000 rows of 10 digits make at least 20000 bytes, far above the limit of 1024, so the write
    // is sure to hit it.
    for (int i = 0; i < 2000; ++i)
        root.AppendChild("row").SetText("0123456789");

    // Files may not grow beyond 1 KiB while saving: the write of the new file fails.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process when a file outgrows the limit. Ignored, it lets the
    // write fail with an error that Save can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again after the save. That happens before the checks, as the limit applies to every file the
    // process writes.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto status = doc.Save(path);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(status);
    EXPECT_NE(status.message().find(path), std::string::npos) << status.message();
    EXPECT_EQ(ReadBytes(path), old_bytes);
    EXPECT_EQ(FileCount(dir.path()), 1u);  // no temporary file left behind
}

TEST(DocumentSave, UnwritableTargetsFail) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.xml"));
    Document doc;
    doc.CreateRoot("r");
    EXPECT_FALSE(doc.Save(dir.File("folder.xml")));
    EXPECT_FALSE(doc.Save(dir.File("no-such-dir/a.xml")));
    EXPECT_FALSE(Document().Save(dir.File("empty.xml")));  // no root: nothing to save
    EXPECT_THROW(doc.SaveOrThrow(dir.File("no-such-dir/a.xml")), qrp::xml::XmlError);
}

// Creating or renaming a file needs write permission on its directory, which 0555 takes away,
// while the file keeps its own mode. The save must therefore fail and not fall back to overwriting
// the file in place.
TEST(DocumentSave, ReadOnlyDirectoryFailsWithoutTouchingTheFile) {
    if (RanUnprivileged())
        return;
    TempDir dir;
    std::string path = dir.File("a.xml");
    WriteBytes(path, "<r/>");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    Document doc;
    doc.CreateRoot("s");
    EXPECT_FALSE(doc.Save(path));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), "<r/>");
}

// Renaming a new file onto the link's own path would put a plain file where the link was. The save
// has to reach the target and leave the link alone.
TEST(DocumentSave, SymbolicLinkKeepsPointingAtTheSavedFile) {
    TempDir dir;
    std::string real = dir.File("real.xml");
    std::string link = dir.File("link.xml");
    WriteBytes(real, "<r/>");
    std::filesystem::create_symlink(real, link);
    Document doc;
    doc.CreateRoot("s");
    ASSERT_TRUE(doc.Save(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s/>\n");
}

// A document in an encoding whose written form cannot be read back is not
// saved: the old file stays as it was.
TEST(DocumentSave, EncodingsThatDoNotReadBackAreRefused) {
    // All four encodings load, as the assertion in the loop demands; the refusal comes only from
    // Save. The content is plain ASCII, so it is the encoding that decides and not a character it
    // lacks.
    const struct {
        const char *encoding;
        bool saves;
    } cases[] = {{"UTF-7", false}, {"HZ-GB-2312", false}, {"UTF-8", true}, {"GBK", true}};
    for (const auto &c : cases) {
        TempDir dir;
        const std::string path = dir.File("settings.xml");
        const std::string old_bytes = "<PrinterSet/>\n";
        WriteBytes(path, old_bytes);
        auto loaded =
            Document::LoadFromString(std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                     "\"?>\n<PrinterSet><Paper>A4</Paper>"
                                     "</PrinterSet>\n");
        ASSERT_TRUE(loaded) << c.encoding << ": " << loaded.error;
        auto status = loaded.document->Save(path);
        EXPECT_EQ(static_cast<bool>(status), c.saves) << c.encoding;
        if (c.saves) {
            auto again = Document::Load(path);
            ASSERT_TRUE(again) << c.encoding << ": " << again.error;
            EXPECT_EQ(again.document->Root().FirstChildElement("Paper").Text(), "A4");
        } else {
            // A refusal names the encoding, leaves the old bytes alone and adds no file to the
            // directory.
            EXPECT_NE(status.message().find(c.encoding), std::string::npos) << status.message();
            EXPECT_EQ(ReadBytes(path), old_bytes) << c.encoding;
            EXPECT_EQ(FileCount(dir.path()), 1u) << c.encoding;
        }
    }
}

}  // namespace
