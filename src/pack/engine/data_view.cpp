/*
 * Gives a data view its typed fields: Adopt names, wires and stores a new field, FieldFor finds
 * one by dataset field name, and the destructor frees them newest first.
 */
#include "pack/engine/data_view.h"

#include "base/text.h"
#include "pack/engine/errors.h"
#include "pack/engine/project.h"

namespace qrp::pack {

TRaveDataView::~TRaveDataView() {
    while (!fields_.empty())
        fields_.pop_back();
}

const TRaveDataField *TRaveDataView::FieldFor(std::string_view fieldName) const {
    for (const auto &f : fields_) {
        if (EqualsIgnoringAsciiCase(f->FieldName, fieldName))
            return f.get();
    }
    return nullptr;
}

void TRaveDataView::Adopt(std::unique_ptr<TRaveDataField> field, std::string name) {
    TRvProject *project = Project();
    if (name.empty()) {
        // Counts up from the next position until the project has no such name: with two fields in
        // view DV, it tries DVField3 first, then DVField4.
        for (size_t n = fields_.size() + 1;; ++n) {
            name = Name() + "Field" + std::to_string(n);
            if (!project || !project->NameUsed(name))
                break;
        }
    } else if (project && project->NameUsed(name)) {
        throw EngineError("项目中已有名称为 " + name + " 的组件");
    }
    ComponentAccess::Wire(*field, std::move(name), this, this, project);
    fields_.push_back(std::move(field));
}

}  // namespace qrp::pack
