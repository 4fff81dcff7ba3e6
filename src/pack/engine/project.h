// The report project: reports, data views and report parameters, loaded from
// and saved to the template file, and the generation of its selected report.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pack/engine/connection.h"
#include "pack/engine/controls.h"
#include "pack/engine/data_view.h"
#include "pack/engine/report.h"
#include "pack/engine/writer.h"

namespace qrp::pack {

class TRvProject {
  public:
    // Data views find their connections in `connections` (none: no data).
    explicit TRvProject(ConnectionRegistry *connections = nullptr);
    ~TRvProject();
    TRvProject(const TRvProject &) = delete;
    TRvProject &operator=(const TRvProject &) = delete;

    // The template file. A name that is not empty and has no "." gets ".rav".
    void SetProjectFile(std::string_view file);
    const std::string &ProjectFile() const { return projectFile_; }

    // The writer that Generate() writes into.
    TRvNDRWriter *Engine = nullptr;

    // Loads the template file (an empty ProjectFile opens an empty project);
    // false with a message when the file is missing or not a project. Opening
    // an open project does nothing.
    bool Open(std::string *error = nullptr);
    // Discards every report, data view and parameter.
    void Close();
    bool Active() const { return active_; }

    // The template format, whole project (see docs/template-format.md).
    bool LoadFromString(std::string_view xml, std::string *error);
    std::string SaveToString() const;
    bool Save(const std::string &path, std::string *error) const;

    // A new report named Report<n> (unique) with a first page.
    TRaveReport *AddReport();
    const std::vector<std::unique_ptr<TRaveReport>> &Reports() const { return reports_; }
    // The report whose name or full name is `name`, letter case ignored.
    TRaveReport *FindReport(std::string_view name) const;
    // Selects the report to generate (by name or full name); false when none matches.
    bool SelectReport(std::string_view name);
    TRaveReport *SelectedReport() const { return selected_; }

    // A data view owned by the project (named DataView<n> when `name` is empty).
    TRaveDataView *AddDataView(std::string name = {});
    const std::vector<std::unique_ptr<TRaveDataView>> &DataViews() const { return dataViews_; }

    // Report parameters, read by data fields as Param.<name>; names ignore letter case.
    void SetParam(std::string_view name, std::string value);
    const std::string *GetParam(std::string_view name) const;
    const std::map<std::string, std::string> &Params() const { return params_; }

    // The component named `name` (letter case ignored) at or below root, or
    // anywhere in the project when root is null.
    TRaveComponent *FindComponent(std::string_view name,
                                  const TRaveComponent *root = nullptr) const;

    // The component-added notification: builders call it once a component's
    // properties are set; the listener, if any, is told.
    std::function<void(TRaveComponent &)> OnComponentAdded;
    void ComponentAdded(TRaveComponent &component);

    ConnectionRegistry *Connections() const { return connections_; }

    // True when a report, page, control, data view or field of the project
    // has that name, letter case ignored.
    bool NameUsed(std::string_view name) const;

    // Generates the selected report into the writer (Engine for the first
    // form); false with a message when there is nothing to generate or a
    // component names a missing data view, band, controller or connection.
    bool Generate(std::string *error);
    bool Generate(TRvNDRWriter &writer, std::string *error);

  private:
    bool GenerateOnLanes(TRvNDRWriter &writer, snapshot::PageLanes &lanes, std::string *error);

    friend class ProjectAccess;
    ConnectionRegistry *connections_;
    // Lowered names of every component wired to the project, with how many
    // components carry each; kept by the components themselves. Declared
    // before the components so it outlives them.
    std::unordered_map<std::string, int> componentNames_;
    std::string projectFile_;
    bool active_ = false;
    std::vector<std::unique_ptr<TRaveReport>> reports_;
    std::vector<std::unique_ptr<TRaveDataView>> dataViews_;
    std::map<std::string, std::string> params_;      // key: lowered name; value as set
    std::map<std::string, std::string> paramNames_;  // lowered -> name as first set
    TRaveReport *selected_ = nullptr;
};

// How components keep their project's name index current.
class ProjectAccess {
  public:
    static void NameAdded(TRvProject &project, std::string_view name);
    static void NameRemoved(TRvProject &project, std::string_view name);
};

}  // namespace qrp::pack
