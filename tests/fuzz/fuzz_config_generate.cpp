// A report configuration, as any bytes, built by the builder its root "Type"
// names and generated into pages over a small dataset that answers every
// field name, as a report job does. Generation must end (no endless pages)
// and give a stream that opens.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
#include "xml/document.h"
#include "xml/error.h"

namespace {

using namespace qrp;

// Every field name finds one of four columns; values of every type, some
// null, some long.
class AnyFieldRows : public pack::RowSource {
  public:
    size_t FieldCount() const override { return 4; }
    std::string_view FieldName(size_t field) const override {
        static const char *const kNames[] = {"ID", "NAME", "AMOUNT", "DAY"};
        return kNames[field % 4];
    }
    size_t RowCount() const override { return 23; }
    pack::FieldValue Value(size_t row, size_t field) const override {
        pack::FieldValue v;
        // Nulls fall on a diagonal, so they move across the columns: row 6 of field 0, row 5 of
        // field 1, row 4 of field 2. A default FieldValue stands for null.
        if ((row + field) % 7 == 6)
            return v;  // null
        switch (field % 4) {
            case 0:
                v.type = pack::FieldValue::Type::Integer;
                // Row 0 gives -5, row 1 gives 999998 and row 22 gives 22000061, so both signs and
                // several widths occur.
                v.integer = static_cast<int64_t>(row) * 1000003 - 5;
                break;
            case 1:
                v.type = pack::FieldValue::Type::String;
                // Rows 0, 10, 15 and 20 get the long text; row 5 would too, but the null test
                // above has already taken it.
                v.text = row % 5 == 0 ? kLong : "华东贸易有限公司";
                break;
            case 2:
                v.type = pack::FieldValue::Type::Float;
                v.number = static_cast<double>(row) * -12345.678;
                break;
            default:
                v.type = pack::FieldValue::Type::DateTime;
                v.number = 45000.5 + static_cast<double>(row);
                break;
        }
        return v;
    }
    bool FindField(std::string_view name, size_t &field) const override {
        // The hash picks the column, so one name keeps its column throughout a run while different
        // names spread over the four types. The index need not agree with FieldName: looking up
        // "DAY" may give the integer column.
        field = std::hash<std::string_view>{}(name) % 4;
        return true;
    }

  private:
    static constexpr const char *kLong =
        "一段很长的备注文字，用来换行和截断：上海市浦东新区世纪大道100号 Room 1208, "
        "Tower B, 电话 021-12345678，传真 021-87654321。";
};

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

}  // namespace

// Input that does not parse, names no known type or does not build ends early with 0 as an
// ordinary outcome. The aborts are kept for a refused connection name and a stream that does not
// open.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    xml::LoadResult loaded = xml::Document::LoadFromString(fuzz::AsText(data, size));
    if (!loaded)
        return 0;
    const xml::Node root = loaded.document->Root();
    if (!root)
        return 0;
    const std::string type = qrp::Trim(root.Attribute("Type"));
    using Builder = bool (*)(layout::LayoutContext &, const xml::Node &, std::string &);
    Builder build = nullptr;
    // RvPosition pages keep the size they have after the build; the other two kinds take theirs
    // from the layout state further down.
    const bool onPaper = !config::SameName(type, "RvPosition");
    if (config::SameName(type, "RvCustom"))
        build = layout::BuildCustomReport;
    else if (config::SameName(type, "RvAccount"))
        build = layout::BuildAccountReport;
    else if (config::SameName(type, "RvPosition"))
        build = layout::BuildPositionReport;
    else
        return 0;

    ResetPrinters();
    // Declared before the connection and the project that refer to it, so it is destroyed after
    // both.
    pack::ConnectionRegistry registry;
    pack::TRvDataSetConnection connection(registry);
    // The name is fixed and the registry new, so a refusal means a broken setup and not a result
    // of the input.
    if (!connection.SetName("Myrvds8988"))
        std::abort();
    AnyFieldRows rows;
    connection.SetDataSet(&rows);
    pack::TRvProject project(&registry);
    project.Open();
    layout::LayoutState state;
    config::TPrintConfig config;
    std::string reportName;
    layout::LayoutContext context{project,     state, config,    device::PrinterDevice::Instance(),
                                  &connection, &rows, reportName};
    std::string message;
    // Engine, job and XML errors are accepted outcomes for odd input; an exception of another type
    // leaves the function and ends the run.
    try {
        if (!build(context, root, message))
            return 0;
        pack::TRaveReport *report = project.FindReport(reportName);
        if (!report || !project.SelectReport(reportName))
            return 0;
        // Zero or negative sizes are not copied, so the page then keeps its own.
        if (onPaper && report->FirstPage() && state.PageWidth > 0 && state.PageHeight > 0) {
            report->FirstPage()->PageWidth = state.PageWidth;
            report->FirstPage()->PageHeight = state.PageHeight;
        }
        pack::TRvNDRWriter writer;
        // The writer puts its output in the vector supplied here, so the result can be checked in
        // memory without a file.
        writer.StreamMode = pack::smUser;
        writer.Stream = std::make_shared<std::vector<uint8_t>>();
        std::string error;
        if (!project.Generate(writer, &error))
            return 0;
        std::string openError;
        // A failed Generate has already returned above; once it reports success, the bytes have to
        // open.
        if (!pack::snapshot::StreamReader::Open(*writer.Stream, &openError)) {
            std::fprintf(stderr, "a generated stream does not open: %s\n", openError.c_str());
            std::abort();
        }
    } catch (const pack::EngineError &) {
    } catch (const job::JobError &) {
    } catch (const xml::XmlError &) {
    }
    return 0;
}
