// Data views read the rows of a dataset connection; typed fields give a
// dataset field a display format.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pack/engine/component.h"

namespace qrp::pack {

class TRaveDataField : public TRaveComponent {
  public:
    std::string FieldName;      // the dataset field
    std::string FullName;       // the title a designer shows
    std::string DisplayFormat;  // not used by string fields
};
class TRaveStringField : public TRaveDataField {
  public:
    ComponentKind Kind() const override { return ComponentKind::StringField; }
};
class TRaveDateTimeField : public TRaveDataField {
  public:
    ComponentKind Kind() const override { return ComponentKind::DateTimeField; }
};
class TRaveIntegerField : public TRaveDataField {
  public:
    ComponentKind Kind() const override { return ComponentKind::IntegerField; }
};
class TRaveFloatField : public TRaveDataField {
  public:
    ComponentKind Kind() const override { return ComponentKind::FloatField; }
};
class TRaveBCDField : public TRaveDataField {
  public:
    ComponentKind Kind() const override { return ComponentKind::BCDField; }
};

class TRaveDataView : public TRaveComponent {
  public:
    ComponentKind Kind() const override { return ComponentKind::DataView; }
    ~TRaveDataView() override;

    // The name of the dataset connection whose rows the view reads.
    std::string ConnectionName;

    // Creates a typed field owned by the view; the name must be unique in the
    // project (EngineError otherwise), an empty name is chosen by the view.
    template <class T>
    T *CreateField(std::string name = {}) {
        auto field = std::make_unique<T>();
        T *raw = field.get();
        Adopt(std::move(field), std::move(name));
        return raw;
    }

    const std::vector<std::unique_ptr<TRaveDataField>> &Fields() const { return fields_; }
    // The typed field for a dataset field name (letter case ignored), or null.
    const TRaveDataField *FieldFor(std::string_view fieldName) const;

  private:
    void Adopt(std::unique_ptr<TRaveDataField> field, std::string name);
    std::vector<std::unique_ptr<TRaveDataField>> fields_;
};

}  // namespace qrp::pack
