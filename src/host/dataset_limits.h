// What a dataset read from a file or a query may hold, the same for every
// reader: rows are counted in 32 bits, and the text of one column lives in one
// arena of at most 4 GiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrp::host {

// The most rows a reader takes before it stops with an error.
int64_t MaxDataSetRows();

// Test seam: a lower row cap (0 restores the standard one), so that a query
// that never ends can be shown to stop.
void SetMaxDataSetRowsForTesting(int64_t rows);

// The most bytes the rows of a query may take before the reader stops with
// an error naming the bound: a quarter of the machine's memory, and half the
// process's address-space limit when it has one, so that a query that never
// ends stops with a message instead of exhausting the host. (The estimate
// counts a cell's slot and its text; the columns' growth may take up to
// twice that.)
int64_t MaxDataSetBytes();
// Test seam: a lower bound (0 restores the standard one).
void SetMaxDataSetBytesForTesting(int64_t bytes);
// The bound as a text for messages ("512 MiB").
std::string MebibytesText(int64_t bytes);

// The first name that repeats an earlier one, ignoring the letter case of A
// to Z; none when all differ. Linear in the names.
std::optional<std::string> FirstDuplicateName(const std::vector<std::string> &names);

}  // namespace qrp::host
