/*
 * Keeps the registry's lowered names matched to living connections: SetName swaps the old entry
 * for a new one, the destructor removes it, and Find looks it up, so the registry has to outlive
 * its connections.
 */
#include "pack/engine/connection.h"

#include "base/text.h"

namespace qrp::pack {

TRvDataSetConnection *ConnectionRegistry::Find(std::string_view name) const {
    auto it = byName_.find(LowerAscii(name));
    return it == byName_.end() ? nullptr : it->second;
}

TRvDataSetConnection::TRvDataSetConnection(ConnectionRegistry &owner) : owner_(owner) {}

TRvDataSetConnection::~TRvDataSetConnection() {
    if (!name_.empty())
        owner_.byName_.erase(LowerAscii(name_));
}

bool TRvDataSetConnection::SetName(std::string name, std::string *error) {
    std::string key = LowerAscii(name);
    if (!name.empty()) {
        auto it = owner_.byName_.find(key);
        // Renaming to the same name in other letter case finds this connection itself and is
        // allowed.
        if (it != owner_.byName_.end() && it->second != this) {
            if (error)
                *error = "已有名称为 " + name + " 的数据连接";
            return false;
        }
    }
    if (!name_.empty())
        owner_.byName_.erase(LowerAscii(name_));
    name_ = std::move(name);
    if (!name_.empty())
        owner_.byName_[key] = this;
    return true;
}

}  // namespace qrp::pack
