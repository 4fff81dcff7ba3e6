// The host's string list: lines of text, each read as "name=value" split at
// its first "=". Names compare with A to Z folded and nothing trimmed, as the
// host applications' own string lists do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qrp::host {

class StringList {
  public:
    StringList() = default;
    explicit StringList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }
    void Clear() { lines_.clear(); }
    void Add(std::string_view line) { lines_.emplace_back(line); }
    void Delete(int index);

    // The whole line; index must be in range.
    const std::string &operator[](int index) const { return lines_[static_cast<size_t>(index)]; }
    const std::vector<std::string> &Lines() const { return lines_; }

    // The text before the first "=", or empty for a line without one.
    std::string_view Name(int index) const;
    // The text after the first "=", or empty for a line without one.
    std::string_view ValueFromIndex(int index) const;

    // The first line that has an "=" and whose name matches; -1 if none.
    int IndexOfName(std::string_view name) const;
    // The value of the first line of that name; empty when there is none.
    std::string_view Value(std::string_view name) const;
    // Replaces the whole first line of that name by name=value (the caller's
    // spelling wins) or appends it; an empty value deletes that line instead.
    void SetValue(std::string_view name, std::string_view value);

  private:
    std::vector<std::string> lines_;
};

}  // namespace qrp::host
