// The base of every component of a project: a name, the component that owns
// it (and frees it), the component it sits in (its parent) and its children.
// Owners hold their components by unique_ptr; parents and children are plain
// non-owning pointers that the owner keeps consistent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrp::pack {

class TRvProject;

// Every component class, for dispatch without casts and for the template file.
enum class ComponentKind {
    Report,
    Page,
    Region,
    Band,
    DataBand,
    Text,
    DataText,
    CalcText,
    Memo,
    DataMemo,
    HLine,
    VLine,
    Bitmap,
    Rectangle,
    DataView,
    StringField,
    DateTimeField,
    IntegerField,
    FloatField,
    BCDField,
};

// The class name of a kind ("TRaveText" ...), and the kind of a class name.
std::string_view ClassNameOf(ComponentKind kind);
bool KindFromClassName(std::string_view name, ComponentKind &kind);

class TRaveComponent {
  public:
    TRaveComponent(const TRaveComponent &) = delete;
    TRaveComponent &operator=(const TRaveComponent &) = delete;
    virtual ~TRaveComponent();

    virtual ComponentKind Kind() const = 0;
    std::string_view ClassName() const { return ClassNameOf(Kind()); }

    const std::string &Name() const { return name_; }
    TRaveComponent *Owner() const { return owner_; }
    TRaveComponent *Parent() const { return parent_; }
    const std::vector<TRaveComponent *> &Children() const { return children_; }
    TRvProject *Project() const { return project_; }

    // Moves the component under another parent (or none); keeps both child lists.
    void SetParent(TRaveComponent *parent);

  protected:
    TRaveComponent() = default;

  private:
    friend class ComponentAccess;
    std::string name_;
    TRaveComponent *owner_ = nullptr;
    TRaveComponent *parent_ = nullptr;
    TRvProject *project_ = nullptr;
    std::vector<TRaveComponent *> children_;
};

// A component with a position and size, in inches relative to its parent.
class TRaveControl : public TRaveComponent {
  public:
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    uint8_t Anchor = 0;  // see TAnchorValue
};

// A reference from one component to another (a data view, a controller
// band). A reference read from a template file keeps the name it gave even
// when no such component exists, so generation can report it.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T *component) : ptr_(component) {}
    Ref &operator=(T *component) {
        ptr_ = component;
        name_.clear();
        return *this;
    }
    operator T *() const { return ptr_; }
    T *operator->() const { return ptr_; }
    T *get() const { return ptr_; }
    // The name of the component referred to, or the unresolved name.
    std::string Name() const { return ptr_ ? ptr_->Name() : name_; }
    void SetUnresolved(std::string name) {
        ptr_ = nullptr;
        name_ = std::move(name);
    }
    // A name without a component behind it.
    bool Dangling() const { return ptr_ == nullptr && !name_.empty(); }

  private:
    T *ptr_ = nullptr;
    std::string name_;
};

// Internal wiring used by owners when they create a component.
class ComponentAccess {
  public:
    static void Wire(TRaveComponent &c, std::string name, TRaveComponent *owner,
                     TRaveComponent *parent, TRvProject *project);
    static void Rename(TRaveComponent &c, std::string name);
    // Leaves parent, children and the project's name index (the component is going away).
    static void Detach(TRaveComponent &c);
};

}  // namespace qrp::pack
