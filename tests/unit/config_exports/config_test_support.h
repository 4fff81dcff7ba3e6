// A scratch directory with copies of the configuration fixtures, and small
// wrappers that own what the C interface hands back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "quorreportprint.h"

namespace config_test {

class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const std::filesystem::path &Dir() const { return dir_; }
    // Copies tests/fixtures/config/<name> into the scratch directory.
    std::string Copy(const std::string &name) const;
    std::string Write(const std::string &name, const std::string &content) const;

  private:
    std::filesystem::path dir_;
};

std::string ReadFile(const std::string &path);

// The caller's message variable: starts as a malloc'ed text so that every
// call has an old value to free.
struct Msg {
    char *p = nullptr;
    Msg();
    ~Msg() { std::free(p); }
    std::string str() const { return p ? p : "<null>"; }
};

struct Strings {
    QrpStrings *p = nullptr;
    Strings() = default;
    Strings(std::initializer_list<const char *> lines);
    ~Strings() { qrp_strings_free(p); }
    Strings(const Strings &) = delete;
    Strings &operator=(const Strings &) = delete;
};

std::vector<std::string> Lines(const QrpStrings *list);

inline constexpr const char *kNoFile = "配置文件不存在！";
inline constexpr const char *kBadXml = "指定的配置文件格式不对！";
inline constexpr const char *kNotCustom = "配置文件指定的报表类型不是自定义报表(RvCustom)！";
inline constexpr const char *kNoBand = "配置文件中不存在自定义字段节点！";
inline constexpr const char *kNoTitles = "需要更新的字段名称列表为空！";
inline constexpr const char *kNoStates = "需要更新的字段状态列表为空！";
inline constexpr const char *kSaveFailed = "保存配置文件失败！";

}  // namespace config_test
