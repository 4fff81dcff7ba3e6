// Whole-file reading and safe replacement of a file, for the document layer.
#pragma once

#include <string>
#include <string_view>

#include "xml/error.h"

namespace qrp::xml {

// Reads a regular file whole into bytes.
Status ReadWholeFile(const std::string &path, std::string &bytes);

// Gives the owner write permission on an existing file; false when it could
// not be given (no such file, or not ours).
bool MakeOwnerWritable(const std::string &path);

// Writes bytes to a new file beside path and renames it over path. The owner
// is given write permission on the old file first, and the new file keeps
// the old file's permission bits. On failure path is left as it was and no
// temporary file stays behind.
Status ReplaceFile(const std::string &path, std::string_view bytes);

}  // namespace qrp::xml
