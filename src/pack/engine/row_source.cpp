/*
 * Looks a field up by a linear scan over the virtual FieldCount and FieldName: the first match
 * wins, and field stays untouched when none is found.
 */
#include "pack/engine/row_source.h"

#include "base/text.h"

namespace qrp::pack {

bool RowSource::FindField(std::string_view name, size_t &field) const {
    for (size_t i = 0, n = FieldCount(); i < n; ++i) {
        if (EqualsIgnoringAsciiCase(FieldName(i), name)) {
            field = i;
            return true;
        }
    }
    return false;
}

}  // namespace qrp::pack
