// The report job: one print or preview request, from the template and
// configuration files to the printed or previewed pages.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/print_config.h"
#include "host/dataset.h"
#include "host/strings.h"
#include "job/dataset_rows.h"
#include "job/export_target.h"
#include "layout/layout_state.h"
#include "pack/engine/connection.h"
#include "pack/engine/project.h"
#include "pack/engine/writer.h"
#include "xml/document.h"

namespace qrp::device {
class PrinterDevice;
}

namespace qrp::job {

using config::TPrintConfig;
using config::TSortFields;

// The name every job registers its dataset connection under. Each job has
// its own registry, so the name stays the same inside every job while jobs
// coexist (an embedded preview's job and a print request).
inline constexpr const char *kConnectionName = "Myrvds8988";

// A record with every field zero or empty, as a new job holds it.
inline TPrintConfig ZeroPrintConfig() {
    TPrintConfig c;
    c.Scale = c.PageFrom = c.PageTo = c.Copies = 0;
    c.PaperLength = c.PaperWidth = 0;
    return c;
}

// The embedded preview's print action as the host receives it.
struct PrintEventRef {
    void (*code)(void *object, void *sender) = nullptr;
    void *object = nullptr;
};

// The host's control an embedded preview goes into: a QWidget of a Qt host,
// else a native X11 window, with its client size at the call.
struct HostControlRef {
    void *widget = nullptr;
    unsigned long window = 0;
    int width = 0;
    int height = 0;
};

class TRvReport {
  public:
    TRvReport();
    ~TRvReport();

    // Jobs alive in the process (an embedded preview keeps one after its
    // request): what the tests of job ownership count.
    static int LiveJobs();
    TRvReport(const TRvReport &) = delete;
    TRvReport &operator=(const TRvReport &) = delete;

    // The owner the job's dataset connection registers its name with; the
    // job's data views find it there.
    pack::ConnectionRegistry Connections;

    // The components the job owns; none when creating them failed, and then
    // every operation that needs them raises.
    std::unique_ptr<pack::TRvNDRWriter> Writer;
    std::unique_ptr<pack::TRvProject> Project;
    std::unique_ptr<pack::TRvDataSetConnection> Connection;
    bool HasConfigDocument = false;

    host::DataSet *DataSet = nullptr;
    std::string ReportName;
    // The configuration's report kind (RvCustom, RvAccount, RvPosition, RvModel).
    std::string ReportType;
    std::string ReportTitle;
    std::string ConfigFile;
    std::string SettingsFile;
    TPrintConfig PrintConfig = ZeroPrintConfig();
    bool ShowSetup = true;
    bool Preview = true;
    bool PreviewShown = false;
    layout::LayoutState Layout;
    const host::StringList *Pictures = nullptr;
    const host::StringList *Params = nullptr;
    HostControlRef HostControl;
    bool Embedded = false;
    PrintEventRef PrintEvent;

    // Where the last print job went (files of the PDF printer, or the queue).
    std::string LastOutput;

    // Set: Run writes the pages to files instead of printing or previewing
    // (the command line's export), and lists them in ExportedFiles.
    std::optional<ExportRequest> Export;
    std::vector<std::string> ExportedFiles;

    // Set: the job opens no window and tells no process-wide status
    // listener (an export, which may run on any thread beside others).
    bool Headless = false;
    // A headless job's own listener of the status text of every page.
    std::function<void(const std::string &)> HeadlessStatus;

    // The printer device the job lays out and prints with: the process-wide
    // one, unless UsePrivateDevice gave the job one of its own.
    device::PrinterDevice &Device();
    // A device of the job's own over the printers of the environment, so
    // that the job sees the papers and offsets a print request would, while
    // selecting its printer and paper changes nothing another request sees.
    void UsePrivateDevice();

    void SetTemplateFile(std::string_view file);
    void SetParam(std::string_view name, std::string_view value);
    void SetDataSet(host::DataSet *data);
    void SetPicture(std::string_view component, std::string_view file);
    void SetHostControl(const HostControlRef &control) { HostControl = control; }
    void SetEmbedded(bool embedded) { Embedded = embedded; }

    bool Prepare(std::string &msg);
    bool ReadConfigRoot(std::string &msg);
    bool Run(std::string &msg);

    // Sorts an active dataset by a sort expression; raises on failure.
    static void ApplyDataSetSort(host::DataSet &data, std::string_view expression);

    // The rows the connection hands to the data views (built by Run).
    const pack::RowSource *Rows() const { return rows_.get(); }

  private:
    pack::TRvProject &RequireProject();
    pack::TRvNDRWriter &RequireWriter();
    bool FilesExist(const pack::TRvProject &project, std::string &msg) const;
    void BindDataSet();
    void UsePaperForPage();

    std::unique_ptr<DataSetRows> rows_;
    std::unique_ptr<device::PrinterDevice> device_;
};

}  // namespace qrp::job
