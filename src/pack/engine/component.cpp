#include "pack/engine/component.h"

#include <algorithm>
#include <array>
#include <utility>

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
    return {};
}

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
        auto &siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
}

void ComponentAccess::Wire(TRaveComponent &c, std::string name, TRaveComponent *owner,
                           TRaveComponent *parent, TRvProject *project) {
    c.name_ = std::move(name);
    c.owner_ = owner;
    c.project_ = project;
    c.SetParent(parent);
}

void ComponentAccess::Detach(TRaveComponent &c) {
    // Children that outlive their parent (owners free in creation order)
    // must not point at it.
    for (TRaveComponent *child : c.children_)
        child->parent_ = nullptr;
    c.children_.clear();
    c.SetParent(nullptr);
}

}  // namespace qrp::pack
