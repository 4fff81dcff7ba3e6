// The atomic writer on its own: streamed writes, kept modes, the temporary
// file beside the target, and every failure leaving the old file whole.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace qrp::base {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("qrp-atomic-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        AtomicFile::SetWriteFunctionForTesting(nullptr);
        fs::remove_all(dir_);
    }
    std::string File(const std::string &name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The names in the folder, so a left temporary file shows.
    std::string Listing() const {
        std::string names;
        for (const auto &e : fs::directory_iterator(dir_))
            names += e.path().filename().string() + ";";
        return names;
    }
    fs::path dir_;
};

TEST_F(AtomicFileTest, StreamedChunksArriveWholeAndReplaceTheOldFile) {
    Put(File("out.pdf"), "old");
    AtomicFile file;
    ASSERT_TRUE(file.Open(File("out.pdf")));
    std::string expected;
    // More than one internal chunk, in pieces of odd sizes.
    for (int i = 0; expected.size() < 3'500'000; ++i) {
        std::string piece(static_cast<size_t>(i % 977 + 1), static_cast<char>('a' + i % 26));
        ASSERT_TRUE(file.Write(piece));
        expected += piece;
    }
    EXPECT_EQ(Read(File("out.pdf")), "old") << "nothing is visible before Finish";
    ASSERT_TRUE(file.Finish()) << file.error();
    EXPECT_EQ(Read(File("out.pdf")), expected);
    EXPECT_EQ(Listing(), "out.pdf;");
}

TEST_F(AtomicFileTest, KeepsTheModeOfTheReplacedFile) {
    Put(File("keep"), "old");
    ::chmod(File("keep").c_str(), 0640);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(File("keep"), "new", error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(File("keep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(File("keep")), "new");
}

TEST_F(AtomicFileTest, AbandonedOrDestroyedFilesLeaveNothingBehind) {
    Put(File("a"), "old");
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(File("a")));
        ASSERT_TRUE(file.Write("partial"));
    }
    EXPECT_EQ(Read(File("a")), "old");
    EXPECT_EQ(Listing(), "a;");
}

ssize_t FailingWrite(int, const void *, size_t) {
    errno = EIO;
    return -1;
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    Put(File("a"), "old");
    AtomicFile::SetWriteFunctionForTesting(&FailingWrite);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(File("a"), "new", error));
    EXPECT_NE(error.find(File("a")), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    EXPECT_EQ(Read(File("a")), "old");
    EXPECT_EQ(Listing(), "a;");
}

TEST_F(AtomicFileTest, APlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
    Put(File("victim"), "secret");
    Put(File("a"), "old");
    fs::create_symlink(File("victim"), File(".a.tmp"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(File("a"), "new", error)) << error;
    EXPECT_EQ(Read(File("victim")), "secret");
    EXPECT_EQ(Read(File("a")), "new");
    EXPECT_TRUE(fs::is_symlink(File(".a.tmp"))) << "a link that is not ours stays";
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir_))
        ++entries;
    EXPECT_EQ(entries, 3) << Listing();
}

TEST_F(AtomicFileTest, ALinkedTargetIsReplacedWhereItPoints) {
    fs::create_directories(dir_ / "real");
    Put(File("real/a"), "old");
    fs::create_symlink(File("real/a"), File("link"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(File("link"), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(File("link")));
    EXPECT_EQ(Read(File("real/a")), "new");
}

TEST_F(AtomicFileTest, NoReplaceRefusesAnExistingName) {
    Put(File("a"), "old");
    std::string error;
    EXPECT_FALSE(
        WriteFileAtomically(File("a"), "new", error, {0644, AtomicFile::Commit::kNoReplace}));
    EXPECT_EQ(Read(File("a")), "old");
    ASSERT_TRUE(
        WriteFileAtomically(File("b"), "new", error, {0644, AtomicFile::Commit::kNoReplace}));
    EXPECT_EQ(Read(File("b")), "new");
    EXPECT_EQ(Listing().size(), std::string("a;b;").size());
}

TEST_F(AtomicFileTest, TargetsThatAreNotFilesAreRefused) {
    fs::create_directories(dir_ / "folder");
    ::mkfifo(File("fifo").c_str(), 0600);
    for (const std::string &path :
         {File("folder"), File("fifo"), File("missing/a"), std::string()}) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "x", error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

}  // namespace
}  // namespace qrp::base
