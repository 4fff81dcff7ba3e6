// Hostile inputs: each case runs in a child process under a memory limit
// (RLIMIT_AS; under AddressSanitizer, whose shadow memory rules that out,
// the child's peak resident size is checked instead) and a time limit, and
// must end with its message.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/dataset_limits.h"
#include "host/dataset_open.h"
#include "pack/pictures/picture_loader.h"
#include "process_scratch.h"
#include "quorreportprint.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The test is nested
// because a compiler without __has_feature could not parse the call in one combined condition.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The bounds every case must stay within.
constexpr rlim_t kAddressSpace = rlim_t{1536} << 20;  // without ASan
// In kilobytes, the unit in which Linux reports ru_maxrss.
constexpr long kMaxResidentKb = 1200 * 1024;          // with ASan
// Far above what each needs; the sanitizer build runs several times slower
// and shares the machine, so there the bound only guards against hangs while
// the optimised build keeps the tight one.
constexpr int kSeconds = kAddressSanitizer ? 90 : 20;

const std::string kHostile = std::string(QRP_FIXTURES) + "/hostile/";
const std::string kSamples = std::string(QRP_SOURCE_DIR) + "/samples/";

// One folder per test process: ctest runs the cases side by side.
std::string Scratch() {
    return qrp::testing::ProcessScratch("hostile");
}

void Write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the parent learned about one child. exit_code and signal exclude each other: a child that
// exits leaves signal at 0, a killed one leaves exit_code at -1.
struct ChildResult {
    bool timed_out = false;
    int exit_code = -1;  // -1: killed by a signal
    int signal = 0;
    long max_resident_kb = 0;
    double seconds = 0;
    std::string output;  // stdout and stderr
};

// Runs body in a child under the limits; body's return value is the exit code.
ChildResult RunLimited(const std::function<int()> &body, rlim_t address_space = kAddressSpace) {
    static int counter = 0;
    const std::string out = Scratch() + "/out" + std::to_string(counter++) + ".txt";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
        if (!kAddressSanitizer) {
            const rlimit as{address_space, address_space};
            ::setrlimit(RLIMIT_AS, &as);
        }
        const rlimit cpu{kSeconds + 5, kSeconds + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const rlimit fsize{rlim_t{64} << 20, rlim_t{64} << 20};  // no endless output
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    ChildResult r;
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kSeconds)) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.max_resident_kb = usage.ru_maxrss;
    r.output = Read(out);
    if (r.output.size() > 2000)
        r.output = r.output.substr(0, 2000) + "...";
    return r;
}

// quorprint with the given arguments, as a user runs it.
std::function<int()> Quorprint(std::vector<std::string> args) {
    // args is captured by value because the lambda runs long after the call that built it has
    // returned.
    return [args] {
        // execv takes pointers to non-const char but does not write through them. The pointers
        // stay valid because the captured strings live until the process image is replaced.
        std::vector<char *> argv{const_cast<char *>(QUORPRINT)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(QUORPRINT, argv.data());
        // Reached only when execv failed. No case expects 127, so a missing program fails the test
        // and its reason is in the captured output.
        std::perror("execv");
        return 127;
    };
}

// Arguments for an export to PDF; more is appended last, which is how cases add --data. The cases
// share one out.pdf, which works because a process runs them one after another.
std::vector<std::string> Export(const std::string &templ, const std::string &config,
                                std::vector<std::string> more = {}) {
    std::vector<std::string> args{"export",
                                  "--template",
                                  templ,
                                  "--config",
                                  config,
                                  "--settings",
                                  kSamples + "list/settings.xml",
                                  "--pdf",
                                  Scratch() + "/out.pdf",
                                  "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A reader called in the child: its message on stdout, exit 1 when it refused.
std::function<int()> PictureLoad(std::string path) {
    return [path] {
        std::string error;
        const bool ok = qrp::pack::pictures::LoadPicture(path, &error).has_value();
        // error is still empty when nothing was reported, and then this prints nothing.
        std::fputs(error.c_str(), stdout);
        return ok ? 0 : 1;
    };
}

// One input and its expected end. prepare runs in the parent without limits and may be null; run
// is executed in the limited child. An empty message skips the search and does not demand silent
// output.
struct HostileCase {
    const char *name;
    std::function<void()> prepare;  // makes the generated inputs
    std::function<int()> run;
    int exit_code;        // expected
    const char *message;  // expected in the output; empty: none expected
};

std::string Generated(const std::string &name) {
    return Scratch() + "/" + name;
}

// The names a0 to a99999 all differ, because XML forbids repeating an attribute and the document
// would otherwise be refused for that reason.
void MakeAttributeFlood() {
    std::string attrs;
    for (int i = 0; i < 100000; ++i)
        attrs += " a" + std::to_string(i) + "=\"1\"";
    Write(Generated("attributes.xml"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Type=\"RvCustom\"" + attrs + "/>\n");
}

// Header and row both get 100001 cells, C0 to C99999 and then c0, so the row matches the header
// and the repeated name is what remains to be reported.
void MakeColumnFlood() {
    std::string header, row;
    for (int i = 0; i < 100000; ++i) {
        header += (i ? ",C" : "C") + std::to_string(i);
        row += i ? ",1" : "1";
    }
    // The last name repeats the first (letter case aside): only a check that
    // looks at every pair, or a linear one, finds it.
    Write(Generated("columns.csv"), header + ",c0\n" + row + ",1\n");
}

// Opening a FIFO for reading blocks until a writer appears, and none ever does here. A reader that
// opens it without looking at the file type would hang until the time limit. An older entry is
// unlinked first, since mkfifo fails on an existing path.
void MakeFifo(const std::string &name) {
    ::unlink(Generated(name).c_str());
    ::mkfifo(Generated(name).c_str(), 0600);
}

void MakeLargePicture() {
    // Sparse: a PNG signature and then nothing up to 65 MB.
    const std::string path = Generated("large.png");
    Write(path, "\x89PNG\r\n\x1A\n");
    // One megabyte above the 64 MB that the expected message names. This runs in the parent, so
    // the child's own file size limit does not apply.
    fs::resize_file(path, 65u << 20);
}

// The picture path goes into the attribute as it is, so it must not contain quotes, ampersands or
// angle brackets. The Text after the Bitmap gives the page something to print when the picture
// cannot be loaded.
std::string PictureTemplate(const std::string &picture) {
    return "<ReportProject>\n  <Report Name=\"Report1\">\n    <Page Name=\"Page1\" "
           "PageWidth=\"8.27\" PageHeight=\"11.69\">\n      <Region Name=\"Region1\" "
           "Left=\"0.3\" Top=\"0.4\" Width=\"7.67\" Height=\"10.79\">\n        <Band "
           "Name=\"Band1\" Height=\"2\">\n          <Bitmap Name=\"Bitmap1\" Left=\"0\" "
           "Top=\"0\" Width=\"2\" Height=\"2\" FileName=\"" +
           picture +
           "\"/>\n          <Text Name=\"Text1\" Left=\"3\" Top=\"0\" Width=\"3\" "
           "Text=\"图片之后\"/>\n        </Band>\n      </Region>\n    </Page>\n  </Report>\n"
           "</ReportProject>\n";
}

void MakeMemo() {
    std::string words;
    // size() counts bytes, and a word takes 5 to 7 of them: three for the character, one to three
    // digits and a blank. One megabyte is therefore roughly 150,000 words, all for a memo 0.3
    // high.
    for (int i = 0; words.size() < (1u << 20); ++i)
        words += "词" + std::to_string(i % 997) + " ";
    Write(Generated("memo.rav"),
          "<ReportProject>\n  <Report Name=\"Report1\">\n    <Page Name=\"Page1\" "
          "PageWidth=\"8.27\" PageHeight=\"11.69\">\n      <Region Name=\"Region1\" Left=\"0.3\" "
          "Top=\"0.4\" Width=\"7.67\" Height=\"10.79\">\n        <Band Name=\"Band1\" "
          "Height=\"0.3\">\n          <Memo Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"7\" "
          "Height=\"0.3\" Text=\"" +
              words +
              "\"/>\n        </Band>\n      </Region>\n    </Page>\n  </Report>\n"
              "</ReportProject>\n");
}

// These constants build on kHostile and kSamples, which must stay above them: globals in one file
// are initialised in the order of their definition.
const std::string kModel = kHostile + "model.xml";
const std::string kListConfig = kSamples + "list/report.xml";
const std::string kBlank = kSamples + "blank.rav";

// The table is rebuilt on each call: for the number of cases, for their names and again in every
// test. Building it must therefore stay cheap; work on files belongs in prepare and run, which are
// only stored here.
std::vector<HostileCase> Cases() {
    return {
        {"EntityBombInSettings", nullptr,
         Quorprint({"settings", "show", kHostile + "entity_settings.xml", kListConfig}), 1,
         "实体展开后超过"},
        {"EntityBombInConfiguration", nullptr,
         Quorprint({"columns", "list", kHostile + "entity_config.xml"}), 1,
         "指定的配置文件格式不对！"},
        {"EntityBombInTemplate", nullptr,
         Quorprint(Export(kHostile + "entity_template.rav", kListConfig)), 1, "实体展开后超过"},
        // 2,000 references to a 3 KB entity in one attribute: the value stays
        // below the expansion limit, but libxml2 copies it anew per reference.
        {"EntityReferencesInOneAttribute", nullptr,
         Quorprint(Export(kHostile + "entity_references.rav", kListConfig)), 1, "实体引用过多"},
        {"AttributeFlood", MakeAttributeFlood,
         Quorprint({"columns", "list", Generated("attributes.xml")}), 1,
         "指定的配置文件格式不对！"},
        {"AttributeFloodInSettings", MakeAttributeFlood,
         Quorprint({"settings", "show", Generated("attributes.xml"), kListConfig}), 1,
         "属性超过 1000 个"},
        {"PictureAtDevZero", nullptr, PictureLoad("/dev/zero"), 1, "不是普通文件"},
        {"PictureAtFifo", [] { MakeFifo("picture.fifo"); }, PictureLoad(Generated("picture.fifo")),
         1, "不是普通文件"},
        {"PictureOfTooManyPixels", nullptr, PictureLoad(kHostile + "huge_pixels.png"), 1,
         "超过 100 百万像素"},
        {"PictureFileTooLarge", MakeLargePicture, PictureLoad(Generated("large.png")), 1,
         "超过 64 MB"},
        // A picture that cannot be loaded prints nothing, and the rest prints.
        {"ExportWithAFifoPicture",
         [] {
             // The FIFO itself can be created before or after the template, but both must exist
             // before the child starts.
             MakeFifo("export.fifo");
             Write(Generated("fifo.rav"), PictureTemplate(Generated("export.fifo")));
         },
         Quorprint(Export(Generated("fifo.rav"), kModel)), 0, ""},
        {"ExportWithTooManyPixels",
         [] { Write(Generated("pixels.rav"), PictureTemplate(kHostile + "huge_pixels.png")); },
         Quorprint(Export(Generated("pixels.rav"), kModel)), 0, ""},
        {"BuildWithDevZeroPicture",
         [] { Write(Generated("zero.rav"), PictureTemplate("/dev/zero")); },
         Quorprint({"build", "--template", Generated("zero.rav"), "--config", kModel, "--settings",
                    kSamples + "list/settings.xml", "--save", Generated("zero-built.rav")}),
         0, ""},
        {"CurrencyValueOverflow", nullptr,
         Quorprint(Export(kBlank, kHostile + "currency.xml",
                          {"--data", kHostile + "currency_value.csv"})),
         1, "金额超出货币类型的范围"},
        {"CurrencyTotalOverflow", nullptr,
         Quorprint(Export(kBlank, kHostile + "currency.xml",
                          {"--data", kHostile + "currency_total.csv"})),
         1, "合计金额超出货币类型的范围"},
        {"DecimalCurrencyTotalOverflow", nullptr,
         Quorprint(Export(kBlank, kHostile + "currency.xml",
                          {"--data", kHostile + "currency_decimal_total.csv"})),
         1, "合计金额超出货币类型的范围"},
        {"HundredThousandColumns", MakeColumnFlood,
         Quorprint(Export(kBlank, kListConfig, {"--data", Generated("columns.csv")})), 1,
         "字段名重复（c0）"},
        {"DataAtFifo", [] { MakeFifo("data.fifo"); },
         Quorprint(Export(kBlank, kListConfig, {"--data", Generated("data.fifo")})), 1,
         "不是普通文件"},
        {"EndlessQueryStopsAtTheRowCap", nullptr,
         [] {
             // Called in the child, so the lowered cap ends with that process and does not reach
             // other cases.
             qrp::host::SetMaxDataSetRowsForTesting(2'000'000);
             std::string message;
             auto data =
                 qrp::host::OpenSqlite(":memory:", Read(kHostile + "endless_query.sql"), message);
             std::fputs(message.c_str(), stdout);
             return data ? 0 : 1;
         },
         1, "查询结果的记录超过 2000000 条"},
        {"MemoOfOneMegabyte", MakeMemo, Quorprint(Export(Generated("memo.rav"), kModel)), 0, ""},
        {"FontSizeOfTheMostNegativeInt", nullptr,
         Quorprint(Export(kHostile + "font_size.rav", kModel)), 1,
         "Text1 的字体大小 FontSize=-2147483648 超出范围"},
        {"AbsurdPageWidth", nullptr, Quorprint(Export(kHostile + "page_width.rav", kModel)), 1,
         "Page1 的 PageWidth=1E30 超出范围"},
    };
}

// The parameter is an index into Cases(), so a new case needs only a new table entry.
class HostileInput : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileInput, EndsBoundedWithItsMessage) {
    const HostileCase c = Cases()[GetParam()];
    if (c.prepare)
        c.prepare();
    const ChildResult r = RunLimited(c.run);
    // These checks are not fatal, so one run shows the time limit, the signal and the exit code
    // together.
    EXPECT_FALSE(r.timed_out) << "still running after " << kSeconds << " s";
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << "\n" << r.output;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    if (*c.message) {
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Without the sanitizer, RLIMIT_AS has already held the child to its memory bound.
    if (kAddressSanitizer) {
        EXPECT_LE(r.max_resident_kb, kMaxResidentKb);
    }
    // Recorded properties go into googletest's XML or JSON report, where time and memory can be
    // compared between runs.
    RecordProperty("seconds", std::to_string(r.seconds));
    RecordProperty("max_resident_kb", std::to_string(r.max_resident_kb));
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileInput, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // googletest accepts only letters, digits and underscores here and
                             // needs the names to be unique, which binds the name field of the
                             // table.
                             return std::string(Cases()[info.param].name);
                         });

}  // namespace

namespace {

// The dataset openers of the C interface in a host with little memory: a
// reader that runs out ends in its error (never std::bad_alloc through the
// C boundary, which aborted the host), and a query that never ends stops at
// the memory bound its message names. Without ASan the child has 300 MB of
// address space; ASan's shadow memory rules that out (and its red zones make
// a million small columns cost several times their size), so there the CSV
// file must open and the query's bound is lowered to the same 150 MiB the
// address limit gives.
constexpr rlim_t kSmallAddressSpace = rlim_t{300} << 20;

struct OpenerCase {
    const char *name;
    std::function<void()> prepare;
    std::function<QrpDataSet *(char **)> open;
    bool may_open;        // a dataset is an answer too (enough memory after all)
    const char *message;  // expected when it fails
};

void MakeMillionColumns() {
    if (fs::exists(Generated("million.csv")))
        return;
    std::string header, row;
    for (int i = 0; i < 1000000; ++i) {
        header += (i ? ",C" : "C") + std::to_string(i);
        row += i ? ",1" : "1";
    }
    Write(Generated("million.csv"), header + "\n" + row + "\n");
}

TEST(HostileInput, OpenersUnderAnAddressLimitAnswerWithTheirError) {
    const OpenerCase cases[] = {
        {"a CSV file of 1,000,000 columns", MakeMillionColumns,
         [](char **msg) { return qrp_dataset_open_csv(Generated("million.csv").c_str(), msg); },
         true, "内存不足"},
        {"an endless recursive query", nullptr,
         [](char **msg) {
             if (kAddressSanitizer)
                 qrp::host::SetMaxDataSetBytesForTesting(kSmallAddressSpace / 2);
             return qrp_dataset_open_sqlite(
                 ":memory:",
                 "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n FROM r",
                 msg);
         },
         false, "查询结果超过内存上限 150 MiB"},
    };
    for (const OpenerCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare();
        const ChildResult r = RunLimited(
            [&] {
                char *msg = nullptr;
                QrpDataSet *ds = c.open(&msg);
                std::printf("%s\n", msg ? msg : "");
                std::free(msg);
                qrp_dataset_free(ds);
                return ds ? 0 : 1;
            },
            kSmallAddressSpace);
        EXPECT_FALSE(r.timed_out);
        ASSERT_EQ(r.signal, 0) << "the host was killed by signal " << r.signal << "\n" << r.output;
        if (r.exit_code == 0) {
            EXPECT_TRUE(c.may_open) << r.output;
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
    }
}

}  // namespace
