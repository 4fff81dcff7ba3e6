// The progress of a long request on the command line: one line on standard
// error that shows the page being generated, the pages per second and, for
// an export, the pages written. Only on a terminal (a log or a pipe gets no
// progress), and never with --quiet.
#pragma once

#include <chrono>
#include <string>

namespace quorprint {

class Progress {
  public:
    // Listens to the page generation while it lives.
    explicit Progress(bool quiet);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void Generated(int page);
    // The status text of a page laid out ("正在生成第 n 页").
    void Status(const std::string &status);
    void Written(int written, int total);
    // Ends the line (the next output starts on a line of its own).
    void Finish();

  private:
    void Draw(bool now);

    bool enabled_;
    bool drawn_ = false;
    int page_ = 0;
    int written_ = 0, total_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace quorprint
