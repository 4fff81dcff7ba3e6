/*
 * Gives the row and byte limits for datasets and finds repeated field names. The limits are worked
 * out at each call, and a positive value stored by the setters takes part; zero or less restores
 * the usual limit.
 */
#include "host/dataset_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace qrp::host {

namespace {

constexpr int64_t kMaxRows = static_cast<int64_t>(UINT32_MAX) - 1;

std::atomic<int64_t> g_max_rows{0};
std::atomic<int64_t> g_max_bytes{0};

std::string AsciiLower(const std::string &name) {
    std::string out = name;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

int64_t MaxDataSetRows() {
    const int64_t lowered = g_max_rows.load();
    // A stored value can only lower the row limit, never raise it.
    return lowered > 0 && lowered < kMaxRows ? lowered : kMaxRows;
}

void SetMaxDataSetRowsForTesting(int64_t rows) {
    g_max_rows.store(rows);
}

int64_t MaxDataSetBytes() {
    if (const int64_t lowered = g_max_bytes.load(); lowered > 0)
        return lowered;
    int64_t bound = INT64_MAX;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    // A quarter of physical memory, or half the address space limit if that is less, but at least
    // 16 MiB. With 8 GiB of memory and a 2 GiB limit, the result is 1 GiB.
    if (pages > 0 && page > 0)
        bound = static_cast<int64_t>(pages) * page / 4;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound = std::min<int64_t>(bound, static_cast<int64_t>(limit.rlim_cur / 2));
    return std::max<int64_t>(bound, int64_t{16} << 20);
}

void SetMaxDataSetBytesForTesting(int64_t bytes) {
    g_max_bytes.store(bytes);
}

std::string MebibytesText(int64_t bytes) {
    return std::to_string(std::max<int64_t>(1, bytes >> 20)) + " MiB";
}

std::optional<std::string> FirstDuplicateName(const std::vector<std::string> &names) {
    std::unordered_set<std::string> seen;
    seen.reserve(names.size());
    for (const std::string &name : names) {
        // Only ASCII letters are folded. For "Name" and "NAME" the later spelling, "NAME", is
        // returned.
        if (!seen.insert(AsciiLower(name)).second)
            return name;
    }
    return std::nullopt;
}

}  // namespace qrp::host
