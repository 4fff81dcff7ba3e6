/*
 * Holds the project's reports, data views and parameters, and resolves them by name without regard
 * to ASCII letter case. Open reads the template and loads it through LoadFromString, and Close
 * drops the contents again. Objects are created, then wired to the project with their name, then
 * stored. A separate count of names in use, updated through ProjectAccess, lets new reports and
 * data views get unique names without a search of the tree.
 */
#include "pack/engine/project.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "pack/engine/errors.h"

namespace qrp::pack {

namespace {

// Depth-first search that returns the first match, the root itself included. Reports, pages and
// data views are searched through the lists they own; other kinds go through their children.
const TRaveComponent *FindBelow(const TRaveComponent &root, std::string_view name) {
    if (EqualsIgnoringAsciiCase(root.Name(), name))
        return &root;
    if (root.Kind() == ComponentKind::Report) {
        for (const auto &page : static_cast<const TRaveReport &>(root).Pages()) {
            if (const auto *hit = FindBelow(*page, name))
                return hit;
        }
        return nullptr;
    }
    if (root.Kind() == ComponentKind::Page) {
        // Every control the page owns, whatever its parent.
        for (const auto &c : static_cast<const TRavePage &>(root).Components()) {
            if (EqualsIgnoringAsciiCase(c->Name(), name))
                return c.get();
        }
        return nullptr;
    }
    if (root.Kind() == ComponentKind::DataView) {
        for (const auto &f : static_cast<const TRaveDataView &>(root).Fields()) {
            if (EqualsIgnoringAsciiCase(f->Name(), name))
                return f.get();
        }
        return nullptr;
    }
    for (const TRaveComponent *child : root.Children()) {
        if (const auto *hit = FindBelow(*child, name))
            return hit;
    }
    return nullptr;
}

}  // namespace

TRvProject::TRvProject(ConnectionRegistry *connections) : connections_(connections) {}

TRvProject::~TRvProject() {
    Close();
}

void TRvProject::SetProjectFile(std::string_view file) {
    projectFile_ = std::string(file);
    if (!projectFile_.empty() && projectFile_.find('.') == std::string::npos) {
        projectFile_ += ".rav";
    }
}

// With no file name set, the project simply becomes active and keeps whatever it already holds. A
// failed read or load leaves it inactive, so Open can be called again.
bool TRvProject::Open(std::string *error) {
    if (active_)
        return true;
    if (projectFile_.empty()) {
        active_ = true;
        return true;
    }
    // The error code keeps the file check from throwing; a path that cannot be queried counts as
    // missing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(projectFile_, ec)) {
        if (error)
            *error = "报表模板文件不存在：" + projectFile_;
        return false;
    }
    std::ifstream in(projectFile_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
        if (error)
            *error = "无法读取报表模板文件：" + projectFile_;
        return false;
    }
    // Parameters set while the project was closed (the report title) stay.
    std::map<std::string, std::string> kept = std::move(params_);
    std::map<std::string, std::string> keptNames = std::move(paramNames_);
    std::string message;
    const bool loaded = LoadFromString(bytes.str(), &message);
    // Runs after loading, so a parameter set beforehand replaces one of the same name from the
    // template, and before the check of the result, so it also survives a failed load.
    for (const auto &[key, value] : kept) {
        auto name = keptNames.find(key);
        SetParam(name != keptNames.end() ? name->second : key, value);
    }
    if (!loaded) {
        if (error)
            *error = projectFile_ + "：" + message;
        return false;
    }
    active_ = true;
    return true;
}

// The selection is cleared first because it points into reports_. The file name stays, so a later
// Open reads the same template.
void TRvProject::Close() {
    selected_ = nullptr;
    // Reports refer to data views: free them first.
    reports_.clear();
    dataViews_.clear();
    params_.clear();
    paramNames_.clear();
    active_ = false;
}

TRaveReport *TRvProject::AddReport() {
    std::string name;
    // Starts at the count plus one and skips names in use: with Report1 and Report3 present it
    // tries Report3, then settles on Report4.
    for (size_t n = reports_.size() + 1;; ++n) {
        name = "Report" + std::to_string(n);
        if (!NameUsed(name))
            break;
    }
    auto report = std::make_unique<TRaveReport>();
    TRaveReport *raw = report.get();
    // Must come before AddPage, which hands the report's project on to the new page.
    ComponentAccess::Wire(*report, name, nullptr, nullptr, this);
    // A report's own name counts among its component names.
    reports_.push_back(std::move(report));
    raw->AddPage();
    return raw;
}

// Two passes, so that a report's name wins over an equal full name of a report earlier in the
// list.
TRaveReport *TRvProject::FindReport(std::string_view name) const {
    for (const auto &r : reports_) {
        if (EqualsIgnoringAsciiCase(r->Name(), name))
            return r.get();
    }
    for (const auto &r : reports_) {
        if (!r->FullName.empty() && EqualsIgnoringAsciiCase(r->FullName, name))
            return r.get();
    }
    return nullptr;
}

// A name that matches nothing also clears the previous selection.
bool TRvProject::SelectReport(std::string_view name) {
    selected_ = FindReport(name);
    return selected_ != nullptr;
}

// Throws EngineError when a given name is already used anywhere in the project, not just among
// data views.
TRaveDataView *TRvProject::AddDataView(std::string name) {
    if (name.empty()) {
        for (size_t n = dataViews_.size() + 1;; ++n) {
            name = "DataView" + std::to_string(n);
            if (!NameUsed(name))
                break;
        }
    } else if (NameUsed(name)) {
        throw EngineError("项目中已有名称为 " + name + " 的组件");
    }
    auto view = std::make_unique<TRaveDataView>();
    TRaveDataView *raw = view.get();
    ComponentAccess::Wire(*view, std::move(name), nullptr, nullptr, this);
    dataViews_.push_back(std::move(view));
    return raw;
}

// Setting "Title" and then "TITLE" leaves one entry under "title" with the second value, while the
// spelling kept is still "Title".
void TRvProject::SetParam(std::string_view name, std::string value) {
    std::string key = LowerAscii(name);
    params_[key] = std::move(value);
    paramNames_.try_emplace(key, std::string(name));
}

// The pointer leads into the map: it sees later changes of the value and dangles after Close.
const std::string *TRvProject::GetParam(std::string_view name) const {
    auto it = params_.find(LowerAscii(name));
    return it == params_.end() ? nullptr : &it->second;
}

// Reports are searched before data views, so a name carried in both finds the report's component.
TRaveComponent *TRvProject::FindComponent(std::string_view name, const TRaveComponent *root) const {
    if (root)
        return const_cast<TRaveComponent *>(FindBelow(*root, name));
    for (const auto &r : reports_) {
        if (const auto *hit = FindBelow(*r, name))
            return const_cast<TRaveComponent *>(hit);
    }
    for (const auto &v : dataViews_) {
        if (const auto *hit = FindBelow(*v, name))
            return const_cast<TRaveComponent *>(hit);
    }
    return nullptr;
}

void TRvProject::ComponentAdded(TRaveComponent &component) {
    if (OnComponentAdded)
        OnComponentAdded(component);
}

bool TRvProject::NameUsed(std::string_view name) const {
    return componentNames_.count(LowerAscii(name)) != 0;
}

// Names are counted because different reports may use the same one, such as Page1 in each; it
// stays in use until the last holder is gone.
void ProjectAccess::NameAdded(TRvProject &project, std::string_view name) {
    ++project.componentNames_[LowerAscii(name)];
}

void ProjectAccess::NameRemoved(TRvProject &project, std::string_view name) {
    auto it = project.componentNames_.find(LowerAscii(name));
    // The entry has to go at zero, since NameUsed tests only whether the key exists.
    if (it != project.componentNames_.end() && --it->second <= 0)
        project.componentNames_.erase(it);
}

}  // namespace qrp::pack
