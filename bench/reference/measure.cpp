// Runs one command and prints "WALL_SECONDS PEAK_KB FIRST_BYTE_SECONDS
// CPU_SECONDS":
//
//   qrp_bench_measure DIR -- COMMAND [ARG...]
//
// Wall time from start to exit, the peak resident memory of the process
// (the kernel's accounting of the finished child), and the time at which a
// file in DIR first held a byte (-1 when none did): the moment a user sees
// output begin; and the processor time of the process, user and system, all
// its threads together. The exit status is the command's.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool AnyBytes(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        // Hidden files count: a file written whole is first written under
        // a hidden name beside its own.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        const std::string path = dir + "/" + e->d_name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: qrp_bench_measure DIR -- COMMAND [ARG...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const double start = Now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    double first = -1;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (done < 0) {
            std::perror("wait4");
            return 2;
        }
        if (first < 0 && AnyBytes(dir))
            first = Now() - start;
        usleep(200);
    }
    const double wall = Now() - start;
    if (first < 0 && AnyBytes(dir))
        first = wall;  // written in the last moments, between two looks
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.4f %ld %.4f %.4f\n", wall, usage.ru_maxrss, first, cpu);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
