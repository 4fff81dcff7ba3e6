/*
 * Maps component kinds to class names and back, and keeps the links between components in step
 * with the project's index of names. Wire gives a component its name, owner, project and parent;
 * Rename and SetParent change one of these later; Detach undoes the links, and the destructor
 * calls it. Names reach the index through ProjectAccess, so a change of name_ or project_ goes
 * with the matching removal or addition there.
 */
#include "pack/engine/component.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pack/engine/project.h"

namespace qrp::pack {

namespace {

struct KindName {
    ComponentKind kind;
    std::string_view name;
};

constexpr std::array<KindName, 20> kKindNames{{
    {ComponentKind::Report, "TRaveReport"},
    {ComponentKind::Page, "TRavePage"},
    {ComponentKind::Region, "TRaveRegion"},
    {ComponentKind::Band, "TRaveBand"},
    {ComponentKind::DataBand, "TRaveDataBand"},
    {ComponentKind::Text, "TRaveText"},
    {ComponentKind::DataText, "TRaveDataText"},
    {ComponentKind::CalcText, "TRaveCalcText"},
    {ComponentKind::Memo, "TRaveMemo"},
    {ComponentKind::DataMemo, "TRaveDataMemo"},
    {ComponentKind::HLine, "TRaveHLine"},
    {ComponentKind::VLine, "TRaveVLine"},
    {ComponentKind::Bitmap, "TRaveBitmap"},
    {ComponentKind::Rectangle, "TRaveRectangle"},
    {ComponentKind::DataView, "TRaveDataView"},
    {ComponentKind::StringField, "TRaveStringField"},
    {ComponentKind::DateTimeField, "TRaveDateTimeField"},
    {ComponentKind::IntegerField, "TRaveIntegerField"},
    {ComponentKind::FloatField, "TRaveFloatField"},
    {ComponentKind::BCDField, "TRaveBCDField"},
}};

}  // namespace

std::string_view ClassNameOf(ComponentKind kind) {
    for (const auto &k : kKindNames) {
        if (k.kind == kind)
            return k.name;
    }
    // A kind missing from the table yields an empty view.
    return {};
}

// Leaves kind untouched when the name is unknown; the match is exact, letter case included.
bool KindFromClassName(std::string_view name, ComponentKind &kind) {
    for (const auto &k : kKindNames) {
        if (k.name == name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

TRaveComponent::~TRaveComponent() {
    ComponentAccess::Detach(*this);
}

void TRaveComponent::SetParent(TRaveComponent *parent) {
    if (parent_ == parent)
        return;
    if (parent_) {
        // Children leave mostly in reverse creation order (owners free the
        // newest first), so the search from the back is short.
        auto &siblings = parent_->children_;
        // A reverse iterator's base() lies one past its element, so std::next(it).base() is the
        // forward iterator to the entry found. With three siblings and a match on the last, the
        // erase removes index 2.
        auto it = std::find(siblings.rbegin(), siblings.rend(), this);
        if (it != siblings.rend())
            siblings.erase(std::next(it).base());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
}

void ComponentAccess::Wire(TRaveComponent &c, std::string name, TRaveComponent *owner,
                           TRaveComponent *parent, TRvProject *project) {
    // The old name has to leave the old project's index while name_ and project_ still hold both.
    if (c.project_)
        ProjectAccess::NameRemoved(*c.project_, c.name_);
    c.name_ = std::move(name);
    c.owner_ = owner;
    c.project_ = project;
    if (c.project_)
        ProjectAccess::NameAdded(*c.project_, c.name_);
    c.SetParent(parent);
}

void ComponentAccess::Rename(TRaveComponent &c, std::string name) {
    if (c.project_) {
        ProjectAccess::NameRemoved(*c.project_, c.name_);
        ProjectAccess::NameAdded(*c.project_, name);
    }
    c.name_ = std::move(name);
}

void ComponentAccess::Detach(TRaveComponent &c) {
    // Children that outlive their parent (owners free in creation order)
    // must not point at it.
    for (TRaveComponent *child : c.children_)
        child->parent_ = nullptr;
    c.children_.clear();
    c.SetParent(nullptr);
    if (c.project_) {
        // Clearing project_ afterwards makes a second Detach skip the index, so the name is
        // removed once.
        ProjectAccess::NameRemoved(*c.project_, c.name_);
        c.project_ = nullptr;
    }
}

}  // namespace qrp::pack
