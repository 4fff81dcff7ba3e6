// A CSV file, as any bytes: open it, read every cell of every record, and
// sort by the first field both ways.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "host/dataset_open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qrp;
    const std::string path = fuzz::ProcessDir().File("data.csv");
    fuzz::WriteFile(path, fuzz::AsText(data, size));

    std::string message;
    std::unique_ptr<host::MemoryDataSet> set = host::OpenCsv(path, message);
    if (!set)
        return 0;
    auto readAll = [&] {
        std::string text;
        for (auto status = set->First(); status && !set->Eof(); status = set->Next()) {
            for (int f = 0; f < static_cast<int>(set->Fields().size()); ++f) {
                text.clear();
                set->FieldValue(f).AppendText(text);
            }
        }
    };
    readAll();
    if (!set->Fields().empty()) {
        const std::string &first = set->Fields().front().name;
        if (set->Sort(first + " DESC"))
            readAll();
        (void)set->Sort("");
    }
    return 0;
}
