// The dataset functions of the C interface driven by any bytes, as a host
// might call them: the input is a script of calls (add a field, append a
// row, open, sort, move, read a cell, an SQLite query on an empty database),
// each a byte of its kind and a text up to the next newline. Every call must
// answer its result (never an exception through the C boundary), and every
// failing call must leave a cause and a code.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.h"
#include "fuzz_support.h"
#include "host/dataset_limits.h"
#include "quorreportprint.h"

namespace {

// The diagnostics live in another module; a failing dataset call records its
// cause through the same thread state this reads.
void CheckFailed(int result) {
    if (result == 0)
        return;
    if (qrp::diag::LastErrorCode() == qrp::diag::Code::Ok || !*qrp::diag::LastError())
        std::abort();  // a failure without a cause
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Bounds small enough that a query that never ends stops quickly here.
    qrp::host::SetMaxDataSetRowsForTesting(20000);
    qrp::host::SetMaxDataSetBytesForTesting(int64_t{4} << 20);
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    QrpDataSet *ds = qrp_dataset_new();
    std::vector<std::string> row;
    size_t at = 0;
    int steps = 0;
    while (at < input.size() && steps++ < 200) {
        const char kind = input[at++];
        const size_t end = std::min(input.find('\n', at), input.size());
        const std::string text(input.substr(at, end - at));
        at = end + 1;
        switch (static_cast<unsigned char>(kind) % 9) {
            case 0: {
                // Types 6 and 7 are no field types (the enumeration can hold
                // them): the library refuses them with a cause.
                const int number = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 8;
                CheckFailed(
                    qrp_dataset_add_field(ds, text.c_str(), static_cast<QrpFieldType>(number)));
                break;
            }
            case 1: {
                // The text's fields split at tabs; missing ones are null.
                const int count = qrp_dataset_field_count(ds);
                row.assign(static_cast<size_t>(count), std::string());
                std::vector<const char *> values(static_cast<size_t>(count), nullptr);
                size_t from = 0;
                for (int f = 0; f < count && from <= text.size(); ++f) {
                    const size_t tab = std::min(text.find('\t', from), text.size());
                    row[static_cast<size_t>(f)] = text.substr(from, tab - from);
                    values[static_cast<size_t>(f)] = row[static_cast<size_t>(f)].c_str();
                    from = tab + 1;
                }
                if (count > 0)
                    CheckFailed(qrp_dataset_append(ds, values.data()));
                break;
            }
            case 2: {
                char *msg = nullptr;
                CheckFailed(qrp_dataset_open(ds, &msg));
                std::free(msg);
                break;
            }
            case 3: {
                char *msg = nullptr;
                CheckFailed(qrp_dataset_sort(ds, text.c_str(), &msg));
                std::free(msg);
                break;
            }
            case 4:
                CheckFailed(qrp_dataset_move_to(ds, std::atoi(text.c_str())));
                break;
            case 5: {
                const int records = qrp_dataset_record_count(ds);
                const int fields = qrp_dataset_field_count(ds);
                for (int r = 0; r < records && r < 50; ++r)
                    for (int f = 0; f < fields; ++f)
                        (void)qrp_dataset_text(ds, r, f);
                (void)qrp_dataset_index_field_names(ds);
                break;
            }
            case 6: {
                char *msg = nullptr;
                QrpDataSet *query = qrp_dataset_open_sqlite(":memory:", text.c_str(), &msg);
                if (!query)
                    CheckFailed(1);
                qrp_dataset_free(query);
                std::free(msg);
                break;
            }
            case 7:
                qrp_dataset_close(ds);
                break;
            default:
                qrp_dataset_free(ds);
                ds = qrp_dataset_new();
                break;
        }
    }
    qrp_dataset_free(ds);
    return 0;
}
