// How OpenCsv reads a file, for the tests and the benchmark: the threads it
// may use and the least bytes a thread's stretch of records is worth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/dataset_memory.h"

namespace qrp::host {

struct CsvReadOptions {
    int threads = 1;
    uint64_t min_stretch_bytes = uint64_t{2} << 20;
};

// OpenCsv with these options (OpenCsv takes QRP_THREADS or the usable
// processors, at most 16). stretches: how many stretches the records were
// counted in (1: on one thread).
std::unique_ptr<MemoryDataSet> ReadCsv(const std::string &path, std::string &message,
                                       std::string_view encoding, const CsvReadOptions &options,
                                       int *stretches = nullptr);

}  // namespace qrp::host
