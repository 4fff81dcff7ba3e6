// The print settings of one report and its sort order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/convert.h"

namespace qrp::config {

// One sort key: a dataset field and its direction, "0" ascending, any other
// text descending.
struct TSort {
    std::string FieldName;
    std::string Direction;
    bool operator==(const TSort &) const = default;
};

// Sort keys in priority order, first key first.
using TSortFields = std::vector<TSort>;

// The print settings of one report, for one request or one preview window.
// The initial values are those a record has before it is ever read.
struct TPrintConfig {
    bool Valid = false;
    std::string DriverName;  // "printer on port" or the printer name; empty keeps the printer
    std::string Paper;       // paper name; "custom" is PaperLength by PaperWidth
    std::string Bins;        // paper source
    int32_t Orient = 0;      // 0 portrait, 1 landscape, else unchanged
    int32_t ScaleType = 0;   // 0 the layout's scale, 1 Scale
    int32_t Scale = 100;     // percent
    int32_t RangeType = 0;   // 0 all pages, 1 PageFrom to PageTo
    int32_t PageFrom = 1;
    int32_t PageTo = 1;
    int32_t Copies = 1;
    double OffSetY = 0;  // millimetres, downwards
    double OffSetX = 0;  // millimetres, to the right
    double PaperLength = 200;
    double PaperWidth = 200;
    bool OrientOffsetsInFile = false;  // Orient and offsets are read from and saved to the file
    // The caller's option StrictPrinter=1: a stored printer that is not
    // found fails the request instead of printing on the current printer.
    bool StrictPrinter = false;
    TSortFields SortFields;
};

// The print scale in percent that the output step gives the snapshot writer:
// Scale when ScaleType is not 0, else the automatic scale of the layout
// rounded half to even (for a Valid record; one that is not leaves the
// writer at 100).
inline int PrintScale(const TPrintConfig &config, double automatic_scale) {
    if (config.ScaleType != 0)
        return config.Scale;
    return static_cast<int>(RoundHalfEven(automatic_scale));
}

}  // namespace qrp::config
