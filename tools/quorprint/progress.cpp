/*
 * Keeps one line on standard error up to date by rewriting it in place. The constructor registers
 * a status listener, which extracts the page number from each status text and passes it to
 * Generated; Generated and Written store counters and call Draw. Finish unregisters the listener,
 * draws the final counts and ends the line.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "job/drivers.h"

namespace quorprint {

namespace {

// The status texts read "正在生成第 12 页": the page is its number.
int PageOf(const std::string &status) {
    const size_t digit = status.find_first_of("0123456789");
    return digit == std::string::npos ? 0 : std::atoi(status.c_str() + digit);
}

}  // namespace

// The listener captures this, so it must be removed before the object dies; the destructor sees to
// that through Finish.
Progress::Progress(bool quiet)
    : enabled_(!quiet && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {
    if (enabled_)
        qrp::job::SetStatusListener(
            [this](const std::string &status) { Generated(PageOf(status)); });
}

Progress::~Progress() {
    Finish();
}

void Progress::Generated(int page) {
    page_ = page;
    Draw(false);
}

void Progress::Status(const std::string &status) {
    Generated(PageOf(status));
}

void Progress::Written(int written, int total) {
    written_ = written;
    total_ = total;
    // The last page is drawn at once, even inside the 100 ms pause.
    Draw(written == total);
}

void Progress::Finish() {
    if (!enabled_)
        return;
    qrp::job::SetStatusListener(nullptr);
    if (drawn_) {
        Draw(true);
        std::fputc('\n', stderr);
    }
    enabled_ = false;
}

// At most ten redraws a second: a fast report must not wait for its terminal.
void Progress::Draw(bool now) {
    if (!enabled_)
        return;
    const auto t = std::chrono::steady_clock::now();
    if (!now && drawn_ && t - last_ < std::chrono::milliseconds(100))
        return;
    last_ = t;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(t - start_).count();
    std::string line = "正在生成第 " + std::to_string(page_) + " 页";
    // Adding 0.5 rounds to the nearest whole number: 30 pages in 4 seconds are 7.5, shown as 8.
    if (seconds > 0.001 && page_ > 0)
        line += "，每秒 " + std::to_string(static_cast<long>(page_ / seconds + 0.5)) + " 页";
    if (total_ > 0)
        line += "，已写入 " + std::to_string(written_) + "/" + std::to_string(total_) + " 页";
    // The escape sequence erases what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

}  // namespace quorprint
