/*
 * Holds the row cap as an atomic, so that setting it while other threads read is no data race, and
 * finds repeated names.
 */
#include "host/dataset_limits.h"

#include <atomic>
#include <unordered_set>

namespace qrp::host {

namespace {

constexpr int64_t kMaxRows = static_cast<int64_t>(UINT32_MAX) - 1;

std::atomic<int64_t> g_max_rows{0};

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
    // Only 1 to kMaxRows - 1 lowers the cap; 0, -5 or a larger value gives kMaxRows.
    return lowered > 0 && lowered < kMaxRows ? lowered : kMaxRows;
}

void SetMaxDataSetRowsForTesting(int64_t rows) {
    g_max_rows.store(rows);
}

std::optional<std::string> FirstDuplicateName(const std::vector<std::string> &names) {
    std::unordered_set<std::string> seen;
    seen.reserve(names.size());
    for (const std::string &name : names) {
        // For "ID", "Name", "id" the third insert fails and "id" is returned as spelled.
        if (!seen.insert(AsciiLower(name)).second)
            return name;
    }
    return std::nullopt;
}

}  // namespace qrp::host
