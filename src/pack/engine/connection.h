// Dataset connections register under their name with an owner (the
// library's application object); data views find them by that name. A name
// is taken while its connection lives.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pack/engine/row_source.h"

namespace qrp::pack {

class TRvDataSetConnection;

// The owner with which connections register their names.
class ConnectionRegistry {
  public:
    ConnectionRegistry() = default;
    ConnectionRegistry(const ConnectionRegistry &) = delete;
    ConnectionRegistry &operator=(const ConnectionRegistry &) = delete;

    // The live connection of that name (letter case ignored), or null.
    TRvDataSetConnection *Find(std::string_view name) const;

  private:
    friend class TRvDataSetConnection;
    std::map<std::string, TRvDataSetConnection *> byName_;  // key: lowered name
};

class TRvDataSetConnection {
  public:
    explicit TRvDataSetConnection(ConnectionRegistry &owner);
    ~TRvDataSetConnection();
    TRvDataSetConnection(const TRvDataSetConnection &) = delete;
    TRvDataSetConnection &operator=(const TRvDataSetConnection &) = delete;

    // Registers the connection under a new name; false with a message when a
    // living connection of the same owner has it. An empty name unregisters.
    bool SetName(std::string name, std::string *error = nullptr);
    const std::string &Name() const { return name_; }

    // The rows the connection hands to its data views (borrowed; null for none).
    void SetDataSet(const RowSource *rows) { rows_ = rows; }
    const RowSource *DataSet() const { return rows_; }

  private:
    ConnectionRegistry &owner_;
    std::string name_;
    const RowSource *rows_ = nullptr;
};

}  // namespace qrp::pack
