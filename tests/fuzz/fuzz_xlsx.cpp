// The workbook writer's input: a report configuration (the bytes before the
// first "\n--data--\n") built by the builder its root "Type" names, and data
// made of the bytes after it (values of every type, texts that need not be
// UTF-8, numbers that are not finite, dates far out of range), generated
// into an Excel workbook as an export does. The writer must not crash, must
// leave no file open, and a workbook it says it wrote must be a zip archive.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/helpers.h"
#include "config/print_config.h"
#include "device/printer_device.h"
#include "device/scripted_backend.h"
#include "fuzz_support.h"
#include "job/errors.h"
#include "layout/builders.h"
#include "layout/layout_state.h"
#include "pack/engine/connection.h"
#include "pack/engine/errors.h"
#include "pack/engine/project.h"
#include "pack/engine/report.h"
#include "pack/engine/writer.h"
#include "pack/snapshot/stream.h"
#include "pack/xlsx/workbook_writer.h"
#include "xml/document.h"
#include "xml/error.h"

namespace {

using namespace qrp;

// Rows cut from the data bytes: every field name finds one of five columns;
// each value takes a type from one byte and its content from the bytes
// after it.
class BytesRows : public pack::RowSource {
  public:
    // Keeps only a view, so the bytes must outlive this object.
    explicit BytesRows(std::string_view bytes) : bytes_(bytes) {}
    size_t FieldCount() const override { return 5; }
    std::string_view FieldName(size_t field) const override {
        static const char *const kNames[] = {"ID", "NAME", "AMOUNT", "DAY", "NOTE"};
        return kNames[field % 5];
    }
    // Without bytes there are no rows; otherwise 1 to 40, so 85 bytes give 1 + 85 % 40 = 6.
    size_t RowCount() const override { return bytes_.empty() ? 0 : 1 + bytes_.size() % 40; }
    // The answer depends only on the bytes, the row and the field, so reading a cell twice gives
    // the same value.
    pack::FieldValue Value(size_t row, size_t field) const override {
        pack::FieldValue v;
        if (bytes_.empty())
            return v;
        // Cells lie nine bytes apart, one for the type and eight for the content, wrapping at the
        // end: with 50 bytes, row 1 field 2 starts at 7 * 9 % 50 = 13. The modulo needs the empty
        // check above.
        const size_t at = (row * 5 + field) * 9 % bytes_.size();
        const auto kind = static_cast<unsigned char>(bytes_[at]);
        double number = 0;
        int64_t integer = 0;
        char raw[8] = {};
        // Wraps around, so even a single byte fills all eight places.
        for (size_t k = 0; k < 8; ++k)
            raw[k] = bytes_[(at + 1 + k) % bytes_.size()];
        // The same eight bytes serve as both a double and an integer; copying them allows any bit
        // pattern, NaN and infinities included, without an alignment or aliasing problem.
        std::memcpy(&number, raw, sizeof number);
        std::memcpy(&integer, raw, sizeof integer);
        switch (kind % 7) {
            case 0:
                return v;  // null
            case 1:
                v.type = pack::FieldValue::Type::Integer;
                v.integer = integer;
                break;
            case 2:
                v.type = pack::FieldValue::Type::Float;
                v.number = number;
                break;
            case 3:
                v.type = pack::FieldValue::Type::Currency;
                v.integer = integer / 16;
                break;
            case 4:
                v.type = pack::FieldValue::Type::DateTime;
                v.number = number;
                break;
            case 5:
                v.type = pack::FieldValue::Type::Boolean;
                v.integer = integer & 1;
                break;
            default:
                v.type = pack::FieldValue::Type::String;
                // The text begins at the type byte itself and, unlike the numbers, stops at the
                // end of the bytes instead of wrapping. A type byte of 6 asks for 1 + 6 * 3 = 19
                // bytes.
                v.text = bytes_.substr(at, std::min<size_t>(bytes_.size() - at, 1 + kind * 3));
                break;
        }
        return v;
    }
    bool FindField(std::string_view name, size_t &field) const override {
        // No name is ever refused. The hash picks the column, so a name need not land on the
        // column FieldName gives it, but within one process it lands on the same one each time.
        field = std::hash<std::string_view>{}(name) % 5;
        return true;
    }

  private:
    std::string_view bytes_;
};

// Accepts pages and appendices and discards them; the workbook is attached to the writer
// separately, as its Cells.
class DroppedPages final : public pack::snapshot::PageSink {
  public:
    bool TakePage(int, const pack::snapshot::Page &, bool,
                  const pack::snapshot::ResourceTable &) override {
        return true;
    }
    bool TakeAppendix(int, const std::vector<pack::snapshot::Op> &,
                      const pack::snapshot::ResourceTable &) override {
        return true;
    }
};

// Installs a new scripted backend for each input, because the printer device is one shared
// instance and would otherwise carry state from one input to the next.
void ResetPrinters() {
    auto backend = std::make_shared<device::ScriptedBackend>();
    device::ScriptedPrinter printer = device::StandardScriptedPrinter("Office", "ipp://office");
    printer.entry.is_default = true;
    backend->printers.push_back(std::move(printer));
    device::PrinterDevice::ResetForTesting({backend});
    device::PrinterDevice &dev = device::PrinterDevice::Instance();
    if (!dev.Printers().empty())
        dev.SelectPrinter(dev.Printers().front());
}

// Compares the first four bytes with the signature of a zip local file header. A file that is
// absent or shorter than four bytes leaves the stream failed and counts as no archive.
bool IsZip(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

// The count includes the "." and ".." entries and the descriptor of the listing itself. These are
// the same in each call, so only the difference between two counts has a meaning.
int OpenFiles() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

void ExportOne(const uint8_t *data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The export runs in a function of its own so that its locals, the workbook among them, are
    // destroyed before the second count.
    const int before = OpenFiles();
    ExportOne(data, size);
    if (OpenFiles() > before) {
        std::fprintf(stderr, "the export left a file open\n");
        std::abort();
    }
    return 0;
}

namespace {

void ExportOne(const uint8_t *data, size_t size) {
    const std::string_view input = fuzz::AsText(data, size);
    // Without the separator the whole input is the configuration and the data is empty, which
    // gives a report with no rows. The 10 below is the separator's length.
    const size_t split = input.find("\n--data--\n");
    const std::string_view configText = input.substr(0, split);
    const std::string_view dataBytes =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 10);
    xml::LoadResult loaded = xml::Document::LoadFromString(configText);
    if (!loaded)
        return;
    // The handle is valid only while the loaded document lives, so that stays in scope until the
    // export ends.
    const xml::Node root = loaded.document->Root();
    if (!root)
        return;
    const std::string type = qrp::Trim(root.Attribute("Type"));
    using Builder = bool (*)(layout::LayoutContext &, const xml::Node &, std::string &);
    Builder build = nullptr;
    if (config::SameName(type, "RvCustom"))
        build = layout::BuildCustomReport;
    else if (config::SameName(type, "RvAccount"))
        build = layout::BuildAccountReport;
    else if (config::SameName(type, "RvPosition"))
        build = layout::BuildPositionReport;
    else
        return;

    ResetPrinters();
    // Declared before the connection and the project that use it, so it is destroyed after both.
    pack::ConnectionRegistry registry;
    pack::TRvDataSetConnection connection(registry);
    if (!connection.SetName("Myrvds8988"))
        std::abort();
    BytesRows rows(dataBytes);
    connection.SetDataSet(&rows);
    pack::TRvProject project(&registry);
    project.Open();
    layout::LayoutState state;
    config::TPrintConfig config;
    std::string reportName;
    layout::LayoutContext context{project,     state, config,    device::PrinterDevice::Instance(),
                                  &connection, &rows, reportName};
    std::string message;
    const std::string path = fuzz::ProcessDir().File("out.xlsx");
    // Errors of the three types caught below are accepted outcomes for a bad configuration; any
    // other exception escapes and ends the run.
    try {
        if (!build(context, root, message))
            return;
        pack::TRaveReport *report = project.FindReport(reportName);
        if (!report || !project.SelectReport(reportName))
            return;
        pack::xlsx::WorkbookOptions options;
        options.title = qrp::Trim(root.Attribute("Title"));
        options.list = config::SameName(type, "RvCustom");
        // Paper and scale come from the input's size, so a saved input repeats them: 1234 bytes
        // give paper 34 and scale 234.
        options.paper = static_cast<int>(size % 300);
        options.scale = static_cast<int>(size % 500);
        options.footer = "&C第&P/&N页";
        options.scratchDir = fuzz::ProcessDir().File("");
        pack::xlsx::WorkbookWriter workbook(options);
        std::string error;
        // A refused open is fatal, whereas a build or Generate that returns false just ends this
        // input.
        if (!workbook.Open(path, &error)) {
            std::fprintf(stderr, "the workbook does not open: %s\n", error.c_str());
            std::abort();
        }
        DroppedPages pages;
        pack::TRvNDRWriter writer;
        writer.PageSink = &pages;
        writer.Cells = &workbook;
        if (!project.Generate(writer, &error))
            return;
        // The file is examined only after Close reports success; a Close that fails is accepted.
        if (workbook.Close(&error) && !IsZip(path)) {
            std::fprintf(stderr, "a workbook said written is no zip archive\n");
            std::abort();
        }
    } catch (const pack::EngineError &) {
    } catch (const job::JobError &) {
    } catch (const xml::XmlError &) {
    }
}

}  // namespace
