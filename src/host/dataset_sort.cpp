// The client-side sort of the in-memory dataset: a stable sort of a row
// permutation; the columns never move.
#include <algorithm>
#include <numeric>

#include "host/dataset_memory.h"
#include "host/dataset_sort_expression.h"

namespace qrp::host {

namespace {

// Folds only A to Z, so "Total" and "TOTAL" compare equal. Bytes are compared unsigned; as signed
// chars, those from 128 up would sort before the ASCII letters. When one text is a prefix of the
// other, the shorter comes first.
int CompareTextIgnoringAsciiCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A sort key resolved to its column. The pointer goes into columns_, which a sort leaves in place;
// ranks stays empty unless the column is a dictionary.
struct BoundKey {
    const Column *column;
    bool descending;
    std::vector<uint32_t> ranks;  // of a dictionary's texts, in the order of the texts
};

// The rank of each distinct text of a dictionary column, so that its rows
// compare as integers; texts that compare equal share a rank.
std::vector<uint32_t> Ranks(const Column &c) {
    const uint32_t n = c.DictionarySize();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Codes whose texts differ only in letter case may land in either order here; the loop below
    // gives them the same rank, so that does not reach the rows.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return CompareTextIgnoringAsciiCase(c.Entry(a), c.Entry(b)) < 0;
    });
    std::vector<uint32_t> ranks(n);
    uint32_t rank = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The rank rises only where the text changes: codes 0, 1, 2 for "b", "A", "a" get the
        // ranks 1, 0, 0.
        if (i > 0 && CompareTextIgnoringAsciiCase(c.Entry(order[i - 1]), c.Entry(order[i])) != 0)
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// Nulls are the lowest values: first ascending, last descending.
int CompareRows(const BoundKey &k, uint32_t a, uint32_t b) {
    const Column &c = *k.column;
    // Nulls are settled before a value is read. Two nulls tie, which leaves the decision to the
    // next key.
    bool na = c.IsNull(a), nb = c.IsNull(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (c.IsDictionary()) {
        const uint32_t x = k.ranks[c.CodeAt(a)], y = k.ranks[c.CodeAt(b)];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (c.HoldsInts()) {
        int64_t x = c.IntAt(a), y = c.IntAt(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (c.type() == FieldType::String)
        return CompareTextIgnoringAsciiCase(c.TextAt(a), c.TextAt(b));
    double x = c.RealAt(a), y = c.RealAt(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// Binds the keys to columns, sorts row numbers and puts the cursor back on its record. Errors
// return before order_ or position_ changes, so a failed sort leaves the earlier order in force.
Status MemoryDataSet::Sort(std::string_view expression) {
    if (!active_)
        return Status::Error("数据集没有打开，不能排序！");
    std::vector<SortKey> keys;
    if (Status s = ParseSortExpression(expression, keys); !s)
        return s;
    std::vector<BoundKey> bound;
    for (const SortKey &k : keys) {
        int field = FieldIndex(k.field);
        if (field < 0)
            return Status::Error("排序字段不存在：" + k.field);
        const Column &c = columns_[field];
        bound.push_back(
            BoundKey{&c, k.descending, c.IsDictionary() ? Ranks(c) : std::vector<uint32_t>()});
    }

    // position_ counts in the current order, so the physical row must be fetched while the old
    // order_ still stands.
    const bool at_record = position_ < rows_;
    const int64_t current = at_record ? PhysicalRow(position_) : -1;

    std::vector<uint32_t> order;
    if (!bound.empty()) {
        order.resize(static_cast<size_t>(rows_));
        // Starts from the physical order, not from the previous sort, so rows that tie on all keys
        // end up in physical order.
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            for (const BoundKey &k : bound) {
                int c = CompareRows(k, a, b);
                // DESC turns the test round instead of reversing the result, so tied rows keep
                // their order there too.
                if (c != 0)
                    return k.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    order_ = std::move(order);
    index_field_names_ = JoinIndexFieldNames(keys);

    if (at_record) {
        // With a current record there is at least one row, so an empty order_ means no keys:
        // position and physical row are then the same number.
        if (order_.empty()) {
            position_ = current;
        } else {
            auto it = std::find(order_.begin(), order_.end(), static_cast<uint32_t>(current));
            position_ = it - order_.begin();
        }
    }
    return Status::Ok();
}

}  // namespace qrp::host
