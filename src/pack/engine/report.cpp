/*
 * Builds the tree of a report: the report owns its pages, and a page owns all its controls in one
 * flat list, whatever their parent. Names are unique within a report, ignoring ASCII letter case,
 * through a set of lowered names. Adding a page or control claims its name there before the object
 * is wired and stored, so a duplicate throws and leaves the tree as it was.
 */
#include "pack/engine/report.h"

#include "base/text.h"
#include "pack/engine/errors.h"

namespace qrp::pack {

// A parent must already be on the page when Adopt takes its child, so going from the back reaches
// children first.
TRavePage::~TRavePage() {
    // Free children before parents so no detach walks a freed parent.
    while (!controls_.empty())
        controls_.pop_back();
}

TRaveReport *TRavePage::Report() const {
    return static_cast<TRaveReport *>(Owner());
}

void TRavePage::Adopt(std::unique_ptr<TRaveControl> control, TRaveComponent *parent,
                      std::string name) {
    TRaveReport *report = Report();
    if (parent == nullptr)
        parent = this;
    if (parent != this && parent->Owner() != this) {
        throw EngineError("控件的父控件不在同一页上：" + name);
    }
    if (name.empty()) {
        // The default name is the class name without its first character, numbered only when the
        // page has a report.
        std::string_view cls = ClassNameOf(control->Kind());
        name = report ? report->UniqueName(cls.substr(1)) : std::string(cls.substr(1));
    }
    if (report)
        report->ClaimName(name);
    ComponentAccess::Wire(*control, std::move(name), this, parent, Project());
    controls_.push_back(std::move(control));
}

TRaveReport::~TRaveReport() {
    while (!pages_.empty())
        pages_.pop_back();
}

TRavePage *TRaveReport::AddPage(std::string name) {
    if (name.empty())
        name = UniqueName("Page");
    ClaimName(name);
    auto page = std::make_unique<TRavePage>();
    TRavePage *raw = page.get();
    ComponentAccess::Wire(*page, std::move(name), this, this, Project());
    pages_.push_back(std::move(page));
    return raw;
}

void TRaveReport::RenamePage(TRavePage &page, const std::string &name) {
    const std::string old_key = LowerAscii(page.Name());
    // Changing only letter case keeps the same key, which could not be claimed twice. Otherwise
    // the new name is claimed first, so a clash throws while the old one is still held.
    if (LowerAscii(name) != old_key) {
        ClaimName(name);
        names_.erase(old_key);
    }
    ComponentAccess::Rename(page, name);
}

bool TRaveReport::NameUsed(std::string_view name) const {
    return names_.count(LowerAscii(name)) != 0;
}

// Numbers follow the count of all names, not those with this prefix: with Page1 and Memo taken,
// the next page is Page3. Nothing is reserved until ClaimName.
std::string TRaveReport::UniqueName(std::string_view prefix) const {
    for (size_t n = names_.size() + 1;; ++n) {
        std::string candidate = std::string(prefix) + std::to_string(n);
        if (!NameUsed(candidate))
            return candidate;
    }
}

void TRaveReport::ClaimName(const std::string &name) {
    if (!names_.insert(LowerAscii(name)).second) {
        throw EngineError("报表中已有名称为 " + name + " 的组件");
    }
}

}  // namespace qrp::pack
