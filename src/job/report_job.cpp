/*
 * Carries one report job from its files and settings to a printer, a preview or exported files.
 * Prepare checks the files, applies the device settings and reads the configuration, which names a
 * report of the template or has one built in the project. Run then selects that report, sorts and
 * binds the data and hands the job to its output, so it needs a Prepare that succeeded. Both work
 * on the same project, writer and connection; they return false for the failures they foresee and
 * let a JobError out for others.
 */
#include "job/report_job.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "base/diagnostics.h"
#include "base/text.h"
#include "config/helpers.h"
#include "device/printer_device.h"
#include "job/drivers.h"
#include "job/errors.h"
#include "job/print_settings.h"
#include "layout/builders.h"
#include "pack/engine/controls.h"
#include "pack/engine/data_view.h"

namespace qrp::job {

namespace {

constexpr const char *kTemplateMissing = "打印报表模板文件不存在！";
constexpr const char *kConfigMissing = "打印报表配置文件不存在！";

// The error_code overload keeps a failed lookup from throwing: it counts as no file, as do an
// empty path and a directory.
bool IsFile(const std::string &path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The template and the configuration may be rewritten later in the request
// (the page setup saves column choices): their owner gets write permission.
void GiveOwnerWrite(const std::string &path) {
    struct stat st;
    // Only the owner's write bit is added and the other permission bits stay: 0444 becomes 0644.
    if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

// A sort field the dataset lacks makes the sort fail and the report print in
// the dataset's order: say so.
void WarnAboutSortFields(const host::DataSet &data, const config::TSortFields &sort) {
    // Names match without regard to ASCII case, so "code" finds "CODE"; a key without a name is
    // skipped.
    for (const config::TSort &key : sort) {
        if (key.FieldName.empty())
            continue;
        bool found = false;
        for (const host::Field &field : data.Fields())
            found = found || EqualsIgnoringAsciiCase(field.name, key.FieldName);
        if (!found) {
            diag::Warn("排序字段 " + key.FieldName +
                       " 在数据集中不存在，报表按数据集原来的顺序打印");
        }
    }
}

std::atomic<int> &LiveJobCount() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

int TRvReport::LiveJobs() {
    return LiveJobCount().load();
}

TRvReport::TRvReport() {
    // Counted before the try: a job whose components fail still exists, and its destructor takes
    // one off again.
    ++LiveJobCount();
    try {
        Writer = std::make_unique<pack::TRvNDRWriter>();
        Project = std::make_unique<pack::TRvProject>(&Connections);
        // The project gets a bare pointer to the writer, so the writer must go after the project,
        // here in the catch block and in the destructor.
        Project->Engine = Writer.get();
        Writer->StatusFormat = "正在生成第 %p 页";
        Connection = std::make_unique<pack::TRvDataSetConnection>(Connections);
        std::string error;
        if (!Connection->SetName(kConnectionName, &error))
            throw JobError(error);
        // Set last, so it is true only when every component above was made.
        HasConfigDocument = true;
    } catch (const std::exception &) {
        // The job goes on without its components and its operations fail.
        Connection.reset();
        Project.reset();
        Writer.reset();
        HasConfigDocument = false;
    }
    Layout.ScalePercent = 100;
}

TRvReport::~TRvReport() {
    --LiveJobCount();
    // Closed while the writer and the connection still exist; the components are then freed in the
    // reverse order of their creation.
    if (Project)
        Project->Close();
    HasConfigDocument = false;
    Connection.reset();
    Project.reset();
    Writer.reset();
}

device::PrinterDevice &TRvReport::Device() {
    // The process-wide device serves until UsePrivateDevice gives the job its own.
    return device_ ? *device_ : device::PrinterDevice::Instance();
}

void TRvReport::UsePrivateDevice() {
    device_ = device::PrinterDevice::FromEnvironment();
}

// Components lost in the constructor show up here, as a JobError from the first operation that
// needs them.
pack::TRvProject &TRvReport::RequireProject() {
    if (!Project)
        throw JobError("报表工程不可用");
    return *Project;
}

pack::TRvNDRWriter &TRvReport::RequireWriter() {
    if (!Writer)
        throw JobError("报表输出组件不可用");
    return *Writer;
}

void TRvReport::SetTemplateFile(std::string_view file) {
    RequireProject().SetProjectFile(file);
}

void TRvReport::SetParam(std::string_view name, std::string_view value) {
    // A parameter is dropped without an error while the project is not active. ReadConfigRoot sets
    // ReportTitle on the project directly, because it does so before the project is opened.
    if (Project && Project->Active())
        Project->SetParam(name, std::string(value));
}

void TRvReport::SetDataSet(host::DataSet *data) {
    if (!data)
        return;
    if (!data->Active()) {
        if (auto status = data->Open(); !status)
            throw JobError(status.message());
    }
    // Stored only once the dataset is open, so a failed open keeps the earlier one. The job holds
    // a bare pointer: the dataset must live until the job is done with it.
    DataSet = data;
}

void TRvReport::SetPicture(std::string_view component, std::string_view file) {
    pack::TRvProject &project = RequireProject();
    pack::TRaveReport *report = project.FindReport(ReportName);
    if (!report)
        throw JobError("没有找到报表:" + ReportName);
    pack::TRaveComponent *found = project.FindComponent(component, report->FirstPage());
    if (!found)
        return;
    // A page without the component is accepted, but one of another kind is an error; this test is
    // also what makes the cast below valid.
    if (found->Kind() != pack::ComponentKind::Bitmap)
        throw JobError("组件[" + std::string(component) + "]不是图片");
    auto &bitmap = static_cast<pack::TRaveBitmap &>(*found);
    const std::string path(file);
    if (!IsFile(path) || !bitmap.LoadFromFile(path)) {
        diag::Warn("图片 " + std::string(component) + " 的文件" +
                   (IsFile(path) ? "无法读取：" : "不存在：") + path + "，不打印这张图片");
        // A bad file costs only the picture: at size 0 by 0 the component takes no room and the
        // report goes on.
        bitmap.Width = 0;
        bitmap.Height = 0;
    }
}

// The template and the configuration must exist; msg names the first missing.
bool TRvReport::FilesExist(const pack::TRvProject &project, std::string &msg) const {
    // The text is set before the test it explains, so msg is not empty on success either; it has a
    // meaning only when false is returned.
    msg = kTemplateMissing;
    if (!IsFile(project.ProjectFile())) {
        diag::NoteCause(diag::Code::FileMissing, project.ProjectFile() + "：" + kTemplateMissing);
        return false;
    }
    msg = kConfigMissing;
    if (!IsFile(ConfigFile)) {
        diag::NoteCause(diag::Code::FileMissing, ConfigFile + "：" + kConfigMissing);
        return false;
    }
    return true;
}

bool TRvReport::Prepare(std::string &msg) {
    msg.clear();
    Layout.Reset();
    pack::TRvProject &project = RequireProject();
    // Closed first, so that ReadConfigRoot opens the template afresh for this request.
    project.Close();

    if (!FilesExist(project, msg))
        return false;
    GiveOwnerWrite(project.ProjectFile());
    GiveOwnerWrite(ConfigFile);

    // The page setup comes before the device step and the reading of the configuration, because
    // the dialog can change the settings and the file they use.
    if (!Preview && ShowSetup) {
        switch (ShowPageSetupBeforePrinting(*this)) {
            case SetupAnswer::Confirmed:
                break;
            case SetupAnswer::Cancelled:
                // A fixed mark sets a cancelled dialog apart from a failed one, which leaves msg
                // empty.
                msg = "@cancel@";
                return false;
            case SetupAnswer::Failed:
                msg.clear();
                return false;
        }
    }

    ApplyPrintConfigDeviceStep(*this);
    if (PrintConfig.StrictPrinter && !StoredPrinterFound(*this)) {
        msg = "没有找到当前打印机:[" + PrintConfig.DriverName + "]！";
        diag::NoteCause(diag::Code::NoPrinter, msg);
        return false;
    }

    if (!Preview) {
        // The device's own printer is checked, and the stored name only when the device has none.
        // A preview skips this check, though not the strict one above.
        std::string name = Device().DeviceName();
        if (name.empty())
            name = PrintConfig.DriverName;
        std::string status_msg = msg;
        if (!CheckPrinterStatus(name, status_msg)) {
            msg = status_msg;
            diag::NoteCause(diag::Code::NoPrinter, msg);
            return false;
        }
    }
    return ReadConfigRoot(msg);
}

bool TRvReport::ReadConfigRoot(std::string &msg) {
    if (!HasConfigDocument)
        throw JobError("配置文档组件不可用");
    auto loaded = xml::Document::Load(ConfigFile);
    if (!loaded)
        throw JobError(loaded.error);
    const xml::Document &document = *loaded.document;

    // Here too each text is set ahead of its test, so a plain return false carries the right one;
    // msg is cleared only at the end.
    msg = "读取配置文件错误：配置文件为空或格式不对！";
    const xml::Node root = document.Root();
    if (!root)
        return false;

    // The title is optional: without the attribute the job, the project and the writer keep what
    // they had.
    if (root.HasAttribute("Title")) {
        ReportTitle = Trim(root.Attribute("Title"));
        RequireProject().SetParam("ReportTitle", ReportTitle);
        RequireWriter().Title = ReportTitle;
    }

    msg = "读取配置文件错误：没有定义报表类型(Type)！";
    if (!root.HasAttribute("Type"))
        return false;
    const std::string type = Trim(root.Attribute("Type"));
    ReportType = type;

    pack::TRvProject &project = RequireProject();
    // Called from the branches, not at once, so an unknown type or a model without a name returns
    // before anything is opened.
    auto open_project = [&] {
        std::string error;
        if (!project.Open(&error))
            throw JobError(error);
    };
    // Shared by the three built report types: the project is opened first because the builder
    // works on it. BindDataSet, which Run calls later, is what fills rows_.
    auto build = [&](auto builder) {
        open_project();
        layout::LayoutContext context{project,          Layout,      PrintConfig, Device(),
                                      Connection.get(), rows_.get(), ReportName};
        return builder(context, root, msg);
    };

    if (config::SameName(type, "RvModel")) {
        msg = "读取配置文件错误：没有设置报表名称(Name)！";
        if (!root.HasAttribute("Name"))
            return false;
        ReportName = Trim(root.Attribute("Name"));
        open_project();
        if (root.HasAttribute("DataView")) {
            const std::string view = Trim(root.Attribute("DataView"));
            if (pack::TRaveComponent *found = project.FindComponent(view)) {
                // A view the template lacks is passed over. The kind is tested because static_cast
                // would not notice a wrong one.
                if (found->Kind() != pack::ComponentKind::DataView)
                    throw JobError("组件[" + view + "]不是数据视图");
                static_cast<pack::TRaveDataView &>(*found).ConnectionName = kConnectionName;
            }
        }
    } else if (config::SameName(type, "RvCustom")) {
        if (!build(layout::BuildCustomReport))
            return false;
        UsePaperForPage();
    } else if (config::SameName(type, "RvPosition")) {
        // No UsePaperForPage here: a position report keeps the page size it has after building.
        if (!build(layout::BuildPositionReport))
            return false;
    } else if (config::SameName(type, "RvAccount")) {
        if (!build(layout::BuildAccountReport))
            return false;
        UsePaperForPage();
    } else {
        msg = "读取配置文件错误：报表类型定义错误(Type)！";
        return false;
    }
    msg.clear();
    return true;
}

// List and account reports are laid out on the selected paper: their page
// takes its measured size (orientation applied).
void TRvReport::UsePaperForPage() {
    pack::TRaveReport *report = RequireProject().FindReport(ReportName);
    if (!report || !report->FirstPage())
        return;
    // Both sizes must be known; if either is 0 the page keeps its own width and height instead of
    // mixing the two.
    if (Layout.PageWidth > 0 && Layout.PageHeight > 0) {
        report->FirstPage()->PageWidth = Layout.PageWidth;
        report->FirstPage()->PageHeight = Layout.PageHeight;
    }
}

void TRvReport::BindDataSet() {
    // The job owns the row adapter, since the connection gets only a bare pointer. DataSet is
    // dereferenced, so the caller must have tested it, as Run does.
    rows_ = std::make_unique<DataSetRows>(*DataSet);
    if (Connection)
        Connection->SetDataSet(rows_.get());
}

bool TRvReport::Run(std::string &msg) {
    pack::TRvProject &project = RequireProject();
    // Tested again, since a file can vanish between Prepare and Run.
    if (!FilesExist(project, msg))
        return false;
    msg = "没有指定要打印报表的名称！";
    if (ReportName.empty())
        return false;
    msg = "没有找到名称为:[" + ReportName + "]的报表！";
    if (!project.FindReport(ReportName))
        return false;

    project.SelectReport(ReportName);
    if (DataSet) {
        if (!DataSet->Active()) {
            if (auto status = DataSet->Open(); !status)
                throw JobError(status.message());
        }
        // Sorting comes before BindDataSet, so the rows are bound in their final order.
        const std::string expression = config::SortExpression(PrintConfig.SortFields);
        WarnAboutSortFields(*DataSet, PrintConfig.SortFields);
        if (!expression.empty()) {
            try {
                ApplyDataSetSort(*DataSet, expression);
            } catch (const std::exception &) {
                // The report runs in the dataset's current order.
            }
        }
        BindDataSet();
    }
    // Must follow SelectReport: this step can walk the first page of the selected report.
    ApplyPrintConfigOutputStep(*this);

    // An export wins over all preview flags. If it fails, the project stays open until the next
    // Prepare or the destructor closes it.
    if (Export) {
        try {
            ExportedFiles = ExportToFiles(*this, *Export);
        } catch (const std::exception &e) {
            msg = std::string("导出报表出错：") + e.what();
            diag::NoteCause(diag::CodeOf(e), msg);
            return false;
        }
        RequireProject().Close();
        msg.clear();
        return true;
    }

    try {
        // The order decides when several flags are set: a preview already shown is refreshed, not
        // opened again, and Embedded goes before Preview.
        if (PreviewShown) {
            RefreshPreview(*this);
        } else if (Embedded) {
            ShowEmbeddedPreview(*this);
        } else if (Preview) {
            ShowPreviewWindow(*this);
        } else {
            PrintToPrinter(*this, msg);
        }
    } catch (const PrinterError &e) {
        // Only a PrinterError passes its own text on to msg; other exceptions give a general text
        // there, with the detail left to the diagnostics.
        diag::NoteException(e);
        msg = e.what();
        return false;
    } catch (const std::exception &e) {
        diag::NoteException(e);
        msg = "报表打印控件调用出错！";
        return false;
    }
    msg.clear();
    return true;
}

// Throws when the dataset is closed or refuses the sort; Run catches this and prints in the
// current order.
void TRvReport::ApplyDataSetSort(host::DataSet &data, std::string_view expression) {
    if (!data.Active())
        throw JobError("数据集没有打开");
    if (auto status = data.Sort(expression); !status)
        throw JobError(status.message());
}

}  // namespace qrp::job
