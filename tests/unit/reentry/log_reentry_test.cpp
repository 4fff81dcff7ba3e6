// A log callback of the host that calls an export while a request runs. The
// C interface allows it, so the request must come back, with the default
// thread count (generation on worker threads) and with one thread.
//
// Each case runs in a child process: a request that hangs is killed at the
// deadline and reported, instead of hanging the suite.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process_scratch.h"
#include "quorreportprint.h"

namespace {

namespace fs = std::filesystem;

// Applies to each child separately, not to the whole suite.
constexpr int kDeadlineSeconds = 60;

std::string Scratch() {
    return qrp::testing::ProcessScratch("reentry");
}

void Write(const std::string &path, const std::string &text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a child reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A list report with a column whose field the dataset lacks: generating it
// logs a warning.
std::string Config(const std::string &title, bool missing_field) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"" + title +
                      "\" Type=\"RvCustom\">\n  <Band Type=\"DataView\">\n"
                      "    <DataField Field=\"CODE\" Title=\"编号\" Visible=\"1\" Length=\"50\" "
                      "Type=\"RvString\"/>\n";
    // The datasets below have only CODE, so this column is what makes the outer request log its
    // warning. The inner configuration goes without it.
    if (missing_field)
        xml +=
            "    <DataField Field=\"ABSENT\" Title=\"缺\" Visible=\"1\" Length=\"30\" "
            "Type=\"RvString\"/>\n";
    xml += "  </Band>\n</Report>\n";
    return xml;
}

enum class Reentry { PrintReport, GetConfigFieldList };

struct Case {
    const char *name;
    const char *threads;  // QRP_THREADS, nullptr for the default
    Reentry call;
};

struct Paths {
    std::string templ, outer, inner, settings;
};

struct CallbackState {
    Paths paths;
    Reentry call = Reentry::PrintReport;
    // Above 0 while the inner request runs; calls, in contrast, never goes back down.
    int depth = 0;
    int calls = 0;
    bool inner_ok = false;
    std::string inner_message;
};

void OnLog(void *ctx, int level, const char *text) {
    auto &state = *static_cast<CallbackState *>(ctx);
    (void)text;
    // Only the first warning starts an inner request. The depth test keeps warnings logged by that
    // request from starting another, and the calls test ignores later warnings of the outer one.
    if (level != QRP_LOG_WARNING || state.depth > 0 || state.calls > 0)
        return;
    ++state.depth;
    ++state.calls;
    char *msg = nullptr;
    if (state.call == Reentry::PrintReport) {
        // The inner request has its own dataset, configuration and messages; it shares the
        // template and settings files with the outer one.
        QrpDataSet *data = qrp_dataset_new();
        qrp_dataset_add_field(data, "CODE", QRP_FIELD_STRING);
        const char *row[] = {"INNER"};
        qrp_dataset_append(data, row);
        state.inner_ok = PrintReport(state.paths.templ.c_str(), state.paths.inner.c_str(),
                                     state.paths.settings.c_str(), false, false, 0, data, nullptr,
                                     &msg, nullptr);
        qrp_dataset_free(data);
    } else {
        QrpStrings *list = nullptr;
        QrpStrings *map = nullptr;
        // The outer configuration lists two fields, CODE and ABSENT, so success with any other
        // count is still a failure.
        state.inner_ok = GetConfigFieldList(state.paths.outer.c_str(), &list, &map, &msg) &&
                         qrp_strings_count(list) == 2;
        qrp_strings_free(list);
        qrp_strings_free(map);
    }
    // Copied before the message is freed, because RunCase reports it after the callback has
    // returned.
    state.inner_message = msg ? msg : "";
    std::free(msg);
    --state.depth;
}

// The outer request in a child: exit 0 when both requests succeeded, 2 or 3
// when one failed, killed at the deadline when it hangs.
int RunCase(const Case &c, const Paths &paths, std::string &why) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The variable is changed in the child alone, so it does not carry over to the next case.
        // It is set before the child's first call into the library; the default case removes a
        // value inherited from the caller's environment.
        if (c.threads)
            ::setenv("QRP_THREADS", c.threads, 1);
        else
            ::unsetenv("QRP_THREADS");
        CallbackState state;
        state.paths = paths;
        state.call = c.call;
        // The state is handed over by address and must stay alive until the callback is taken off
        // again below.
        qrp_set_log(OnLog, &state);
        QrpDataSet *data = qrp_dataset_new();
        qrp_dataset_add_field(data, "CODE", QRP_FIELD_STRING);
        for (int i = 0; i < 200; ++i) {
            std::string code = "R";
            code += std::to_string(i);
            const char *row[] = {code.c_str()};
            qrp_dataset_append(data, row);
        }
        char *msg = nullptr;
        const bool ok =
            PrintReport(paths.templ.c_str(), paths.outer.c_str(), paths.settings.c_str(), false,
                        false, 0, data, nullptr, &msg, nullptr);
        qrp_set_log(nullptr, nullptr);
        if (!ok) {
            // Standard error is unbuffered, so the text gets out although _exit flushes nothing.
            // Leaving through _exit also skips the exit handlers and static destructors that the
            // child inherited from the test program.
            std::fprintf(stderr, "outer: %s\n", msg ? msg : "");
            ::_exit(2);
        }
        // Zero calls means that no warning arrived, so the case tested nothing and must not pass.
        if (state.calls != 1 || !state.inner_ok) {
            std::fprintf(stderr, "inner (%d calls): %s\n", state.calls,
                         state.inner_message.c_str());
            ::_exit(3);
        }
        ::_exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, which lets the loop watch the
    // deadline between polls 20 ms apart.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kDeadlineSeconds)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Set after the second waitpid, which blocks until the killed child is gone and so
            // leaves no zombie.
            why = "the request hung (killed after " + std::to_string(kDeadlineSeconds) + " s)";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A crash has no exit code, so it is reported as -1 with the signal number.
    if (WIFSIGNALED(status)) {
        why = "killed by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    // For codes 2 and 3 the reason stays empty here; the child has already printed it to standard
    // error.
    return WEXITSTATUS(status);
}

TEST(LogCallbackReentry, AnExportCalledFromTheLogReturns) {
    // The files and QRP_PDF_DIR are set up once in the parent; the children inherit the variable
    // and read the same files.
    const std::string dir = Scratch();
    ::setenv("QRP_PDF_DIR", (dir + "/pdf").c_str(), 1);
    Paths paths;
    paths.templ = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";
    paths.outer = dir + "/outer.xml";
    paths.inner = dir + "/inner.xml";
    paths.settings = dir + "/settings.xml";
    Write(paths.outer, Config("外层", true));
    Write(paths.inner, Config("内层", false));
    Write(paths.settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n");

    const Case cases[] = {
        {"default threads, PrintReport", nullptr, Reentry::PrintReport},
        {"default threads, GetConfigFieldList", nullptr, Reentry::GetConfigFieldList},
        {"four threads, PrintReport", "4", Reentry::PrintReport},
        {"one thread, PrintReport", "1", Reentry::PrintReport},
        {"one thread, GetConfigFieldList", "1", Reentry::GetConfigFieldList},
    };
    // A new process for each case keeps threads and library state of one from reaching the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(RunCase(c, paths, why), 0) << why;
    }
}

}  // namespace
