// Reports and their pages. A page owns every control placed on it; the
// controls' parents are the page itself or regions and bands of the page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "pack/engine/component.h"
#include "pack/engine/controls.h"

namespace qrp::pack {

class TRaveReport;

class TRavePage : public TRaveComponent {
  public:
    ComponentKind Kind() const override { return ComponentKind::Page; }
    ~TRavePage() override;

    double PageWidth = 8.5;  // inches
    double PageHeight = 11;

    // Creates a control owned by the page, inside parent (the page when
    // null). The name must be unique in the report (EngineError otherwise);
    // an empty name is chosen by the page (class name without T plus a number).
    template <class T>
    T *Create(TRaveComponent *parent, std::string name = {}) {
        static_assert(std::is_base_of_v<TRaveControl, T>);
        auto control = std::make_unique<T>();
        T *raw = control.get();
        Adopt(std::move(control), parent, std::move(name));
        return raw;
    }

    // Every control of the page in creation order.
    const std::vector<std::unique_ptr<TRaveControl>> &Components() const { return controls_; }
    TRaveReport *Report() const;

  private:
    void Adopt(std::unique_ptr<TRaveControl> control, TRaveComponent *parent, std::string name);
    std::vector<std::unique_ptr<TRaveControl>> controls_;
};

class TRaveReport : public TRaveComponent {
  public:
    ComponentKind Kind() const override { return ComponentKind::Report; }
    ~TRaveReport() override;

    std::string FullName;  // the title a designer shows; may be empty

    // Adds a page (named Page1, Page2 ... when the name is empty).
    TRavePage *AddPage(std::string name = {});
    // Gives a page of this report another name; the old one is free again.
    void RenamePage(TRavePage &page, const std::string &name);
    TRavePage *FirstPage() const { return pages_.empty() ? nullptr : pages_.front().get(); }
    const std::vector<std::unique_ptr<TRavePage>> &Pages() const { return pages_; }

    // True when a component of this report (page or control) has that name,
    // letter case ignored.
    bool NameUsed(std::string_view name) const;
    // A name of the form <prefix><n> that no component of the report has.
    std::string UniqueName(std::string_view prefix) const;

  private:
    friend class TRavePage;
    void ClaimName(const std::string &name);  // EngineError when taken
    std::vector<std::unique_ptr<TRavePage>> pages_;
    std::unordered_set<std::string> names_;  // lowered names of the report's components
};

}  // namespace qrp::pack
