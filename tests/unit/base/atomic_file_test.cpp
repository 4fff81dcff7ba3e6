// The atomic writer on its own: streamed writes, kept modes, the temporary
// file beside the target, and every failure leaving the old file whole.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qrp::base {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named after the test and the process id, so that test processes
// running side by side do not meet in the same files.
class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("qrp-atomic-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        // A folder left by an earlier run that ended before TearDown would put stray names into
        // Listing, so it goes first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The write function is static state of the class and outlives the test. Resetting it here
        // also covers a test that an ASSERT ended early; otherwise the next test would write
        // through a failing hook.
        AtomicFile::SetWriteFunctionForTesting(nullptr);
        fs::remove_all(dir_);
    }
    std::string File(const std::string &name) const { return (dir_ / name).string(); }
    // A path that cannot be opened reads as an empty string, the same as an empty file.
    static std::string Read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The stream is a temporary that closes at the end of the statement, so the bytes can be read
    // back as soon as Put returns. An existing file is truncated first.
    static void Put(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The names in the folder, so a left temporary file shows.
    std::string Listing() const {
        // The directory iterator gives no fixed order, so an exact comparison works only when at
        // most one name is expected.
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
        // Sizes run from 1 byte at i = 0 to 977 at i = 976 and then start again at 1, while the
        // letter cycles through 26. The two cycles drift apart, so a lost, doubled or swapped
        // piece changes the bytes compared at the end.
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
    // st_mode also carries the file type, which the mask removes before the permission bits are
    // compared.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(File("keep")), "new");
}

TEST_F(AtomicFileTest, AbandonedOrDestroyedFilesLeaveNothingBehind) {
    Put(File("a"), "old");
    {
        // The inner block ends without Finish, so the destructor has run by the time the folder is
        // checked.
        AtomicFile file;
        ASSERT_TRUE(file.Open(File("a")));
        ASSERT_TRUE(file.Write("partial"));
    }
    EXPECT_EQ(Read(File("a")), "old");
    EXPECT_EQ(Listing(), "a;");
}

// Stands in for write(2) and fails the way it does, with -1 and the cause in errno. The message is
// later searched for the text of this same EIO.
ssize_t FailingWrite(int, const void *, size_t) {
    errno = EIO;
    return -1;
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    Put(File("a"), "old");
    AtomicFile::SetWriteFunctionForTesting(&FailingWrite);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(File("a"), "new", error));
    // The message must name the target as the caller gave it and also carry the system's reason.
    EXPECT_NE(error.find(File("a")), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    EXPECT_EQ(Read(File("a")), "old");
    EXPECT_EQ(Listing(), "a;");
}

TEST_F(AtomicFileTest, APlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
    Put(File("victim"), "secret");
    Put(File("a"), "old");
    // The link sits at the name where the temporary file for "a" would go. Opening that name and
    // following the link would overwrite "secret", so the writer has to get its temporary file
    // another way and still succeed.
    fs::create_symlink(File("victim"), File(".a.tmp"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(File("a"), "new", error)) << error;
    EXPECT_EQ(Read(File("victim")), "secret");
    EXPECT_EQ(Read(File("a")), "new");
    EXPECT_TRUE(fs::is_symlink(File(".a.tmp"))) << "a link that is not ours stays";
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir_))
        ++entries;
    // The three entries are victim, a and the link; a fourth would be a temporary file left
    // behind.
    EXPECT_EQ(entries, 3) << Listing();
}

TEST_F(AtomicFileTest, ALinkedTargetIsReplacedWhereItPoints) {
    fs::create_directories(dir_ / "real");
    Put(File("real/a"), "old");
    fs::create_symlink(File("real/a"), File("link"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(File("link"), "new", error)) << error;
    // A rename onto the link's own name would turn it into a plain file and leave real/a old, so
    // both the link and the file behind it are checked.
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
    // Both files are known to exist by now, so a listing of four characters has no room for
    // another name. Only the length is compared because the order may differ.
    EXPECT_EQ(Listing().size(), std::string("a;b;").size());
}

TEST_F(AtomicFileTest, TargetsThatAreNotFilesAreRefused) {
    fs::create_directories(dir_ / "folder");
    ::mkfifo(File("fifo").c_str(), 0600);
    // The four targets are a folder, a FIFO, a file in a folder that does not exist and an empty
    // path. Opening a FIFO for writing normally blocks until a reader comes, so a writer that
    // opened it directly would hang here instead of failing.
    for (const std::string &path :
         {File("folder"), File("fifo"), File("missing/a"), std::string()}) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "x", error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

// A set of files: several writers adding them out of order, nothing in place
// before Commit, every one in place after it, no temporary file left.
class AtomicFileSetTest : public AtomicFileTest {
  protected:
    // Content and length both depend on the slot, so files that got each other's bytes are
    // noticed. Slot 0 is just "file 0", slot 1 is "file 1" and 37 times 'b', and slot 136 has 32
    // letters of padding, since 5032 % 5000 is 32.
    static std::string Bytes(size_t i) {
        return "file " + std::to_string(i) + std::string(i * 37 % 5000, char('a' + i % 26));
    }
    std::string Name(size_t i) const { return File("page-" + std::to_string(i) + ".png"); }
    // Adds files [0, count) from `threads` writers, each taking the next.
    bool AddAll(AtomicFileSet &set, size_t count, int threads, std::string &error) {
        std::atomic<size_t> next{0};
        std::atomic<bool> ok{true};
        // Each writer touches only the element of the slot it took, so the strings need no lock;
        // they are read after the joins.
        std::vector<std::string> errors(count);
        auto work = [&] {
            // The atomic increment gives each slot to exactly one thread. The loop goes on after a
            // failure, so the set also sees the adds that follow one.
            for (size_t i = next++; i < count; i = next++)
                if (!set.Add(i, Name(i), Bytes(i), errors[i]))
                    ok = false;
        };
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back(work);
        for (std::thread &w : writers)
            w.join();
        // Takes the error of the lowest slot that has one, which need not be the one that failed
        // first in time.
        for (const std::string &e : errors)
            if (!e.empty()) {
                error = e;
                break;
            }
        return ok;
    }
    // The first `placed` slots hold their new bytes and the others hold `old`. The layout must
    // match Actual line for line, as the two strings are compared whole.
    std::string Expected(size_t count, size_t placed, const std::string &old) const {
        std::string names;
        for (size_t i = 0; i < count; ++i)
            names += Name(i) + "=" + (i < placed ? Bytes(i) : old) + "\n";
        return names;
    }
    std::string Actual(size_t count) const {
        std::string names;
        for (size_t i = 0; i < count; ++i)
            names += Name(i) + "=" + (fs::exists(Name(i)) ? Read(Name(i)) : "") + "\n";
        return names;
    }
    // Searches subfolders too, and each comparison adds 0 or 1 to the count.
    size_t Temporaries() const {
        size_t n = 0;
        for (const auto &e : fs::recursive_directory_iterator(dir_))
            n += e.path().filename().string().find(".tmp") != std::string::npos;
        return n;
    }
};

TEST_F(AtomicFileSetTest, FilesWrittenOnManyThreadsTakeTheirNamesTogether) {
    // More files than the set keeps open at a time, some replacing old ones.
    constexpr size_t kCount = 300;
    for (int threads : {1, 7}) {
        SCOPED_TRACE(threads);
        // The second round needs an empty folder again, or the files placed by the first would
        // fail the check that slot 1 does not exist before Commit.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Every third slot replaces an old file, 100 of the 300, and the rest are new names. Slot
        // 3 is among the old ones, which is why its mode can be checked below.
        for (size_t i = 0; i < kCount; i += 3)
            Put(Name(i), "old");
        ::chmod(Name(3).c_str(), 0640);
        AtomicFileSet set(kCount);
        std::string error;
        ASSERT_TRUE(AddAll(set, kCount, threads, error)) << error;
        EXPECT_EQ(Read(Name(0)), "old") << "nothing is in place before Commit";
        EXPECT_FALSE(fs::exists(Name(1)));
        ASSERT_TRUE(set.Commit(error)) << error;
        EXPECT_EQ(set.durable(), kCount);
        EXPECT_EQ(Actual(kCount), Expected(kCount, kCount, ""));
        EXPECT_EQ(Temporaries(), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(Name(3).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
    }
}

// The write hook is a plain function pointer without a context argument, so its state is global,
// and atomic because several writers call it at once.
std::atomic<int> g_writes_left{0};
std::atomic<int> g_most_open{0};

// Reads Linux's /proc, and the iterator's own descriptor is part of the count.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Fails every write once the allowance is spent.
ssize_t WriteWhileAllowed(int fd, const void *data, size_t size) {
    // With an allowance of 12, the calls see 12 down to 1 and pass; the 13th sees 0 and fails.
    // Later calls see negative numbers and fail too, whichever thread makes them.
    if (g_writes_left-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

// Counts the open descriptors at every write.
ssize_t CountingWrite(int fd, const void *data, size_t size) {
    const int open = OpenDescriptors();
    // Keeps the maximum without a lock. A failed exchange reloads `most`, so the loop ends once
    // this count is stored or another thread has stored one at least as high.
    for (int most = g_most_open; open > most && !g_most_open.compare_exchange_weak(most, open);) {
    }
    return ::write(fd, data, size);
}

TEST_F(AtomicFileSetTest, OnlyAFewFilesAreOpenAtATime) {
    constexpr size_t kCount = 400;
    // The baseline already includes one listing descriptor, but four writers may be listing at the
    // same moment, hence the slack in the bound. Holding all 400 files open would go far beyond
    // it.
    const int before = OpenDescriptors();
    g_most_open = 0;
    AtomicFile::SetWriteFunctionForTesting(&CountingWrite);
    AtomicFileSet set(kCount);
    std::string error;
    ASSERT_TRUE(AddAll(set, kCount, 4, error)) << error;
    ASSERT_TRUE(set.Commit(error)) << error;
    // The set's own bound, the writers' files and the listing's descriptor.
    EXPECT_LE(g_most_open - before, 64 + 4 + 4);
    EXPECT_EQ(Temporaries(), 0u);
}

TEST_F(AtomicFileSetTest, AFailureWhileWritingLeavesEveryTargetAsItWas) {
    constexpr size_t kCount = 40;
    for (size_t i = 0; i < kCount; i += 2)
        Put(Name(i), "old");
    // Even slots hold "old" and odd ones do not exist. The same picture has to come back after
    // each round, so the second round can start without setting anything up again.
    const std::string before = Actual(kCount);
    for (int threads : {1, 5}) {
        SCOPED_TRACE(threads);
        // Files write in one piece: the 13th file fails.
        g_writes_left = 12;
        AtomicFile::SetWriteFunctionForTesting(&WriteWhileAllowed);
        AtomicFileSet set(kCount);
        std::string error;
        EXPECT_FALSE(AddAll(set, kCount, threads, error));
        EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
        std::string commit_error;
        // Twelve files were written in full, yet Commit must not place even those.
        EXPECT_FALSE(set.Commit(commit_error));
        EXPECT_EQ(commit_error, error) << "the first failure is the one told";
        EXPECT_EQ(Actual(kCount), before);
        EXPECT_EQ(Temporaries(), 0u);
        AtomicFile::SetWriteFunctionForTesting(nullptr);
    }
}

TEST_F(AtomicFileSetTest, AFileThatCannotBeCreatedLeavesNothingBehind) {
    // The third file's folder is gone: the files before it are not put in
    // place and their temporary files go.
    AtomicFileSet set(3);
    std::string error;
    ASSERT_TRUE(set.Add(0, Name(0), Bytes(0), error)) << error;
    ASSERT_TRUE(set.Add(1, Name(1), Bytes(1), error)) << error;
    // The folder "gone" was never made, so this add fails although the two before it succeeded.
    EXPECT_FALSE(set.Add(2, File("gone/page-2.png"), Bytes(2), error));
    EXPECT_NE(error.find("gone/page-2.png"), std::string::npos) << error;
    EXPECT_FALSE(set.Commit(error));
    EXPECT_EQ(Listing(), "");
}

TEST_F(AtomicFileSetTest, ARenameThatFailsKeepsTheFilesBeforeItAndNoneAfter) {
    constexpr size_t kCount = 6;
    for (size_t i = 0; i < kCount; ++i)
        Put(Name(i), "old");
    AtomicFileSet set(kCount);
    std::string error;
    ASSERT_TRUE(AddAll(set, kCount, 3, error)) << error;
    // A folder with a file in it takes the fourth name before the renames.
    fs::remove(Name(3));
    // A file cannot be renamed over a folder, so Commit fails at slot 3, after all temporary files
    // were written. Slots 0 to 2 already have their new content by then and are not rolled back;
    // slots 4 and 5 keep the old.
    fs::create_directories(Name(3));
    Put(Name(3) + "/inside", "x");
    EXPECT_FALSE(set.Commit(error));
    EXPECT_NE(error.find(Name(3)), std::string::npos) << error;
    for (size_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        if (i == 3)
            EXPECT_TRUE(fs::is_directory(Name(i)));
        else
            EXPECT_EQ(Read(Name(i)), i < 3 ? Bytes(i) : "old");
    }
    EXPECT_EQ(Temporaries(), 0u);
}

TEST_F(AtomicFileSetTest, ASetGivenUpOrNotFinishedChangesNothing) {
    Put(Name(0), "old");
    {
        AtomicFileSet set(3);
        std::string error;
        ASSERT_TRUE(set.Add(0, Name(0), Bytes(0), error)) << error;
        ASSERT_TRUE(set.Add(2, Name(2), Bytes(2), error)) << error;
        // A slot twice or past the end is refused.
        EXPECT_FALSE(set.Add(2, Name(2), Bytes(2), error));
        EXPECT_FALSE(set.Add(3, Name(3), Bytes(3), error));
        // Slot 1 never came: Commit refuses and removes the others.
        EXPECT_FALSE(set.Commit(error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(Listing(), "page-0.png;");
    EXPECT_EQ(Read(Name(0)), "old");
    {
        // This set is destroyed with slot 1 empty and without a Commit call, so only the
        // destructor can remove the temporary file of slot 0.
        AtomicFileSet set(2);
        std::string error;
        ASSERT_TRUE(set.Add(0, Name(0), Bytes(0), error)) << error;
    }
    EXPECT_EQ(Listing(), "page-0.png;");
    EXPECT_EQ(Read(Name(0)), "old");
}

}  // namespace
}  // namespace qrp::base
