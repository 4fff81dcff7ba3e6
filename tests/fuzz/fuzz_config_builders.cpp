// A report configuration, as any bytes, through each of the three builders
// on a fresh project and a scripted printer with the standard papers; what
// a build made must save as a template that loads again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
#include "xml/document.h"
#include "xml/error.h"

namespace {

using namespace qrp;

using Builder = bool (*)(layout::LayoutContext &, const xml::Node &, std::string &);

// PrinterDevice is one instance for the whole process, so a new backend with a single default
// printer is put in before each build to keep one build's printer state from reaching the next.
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

void Build(Builder build, const xml::Node &root) {
    ResetPrinters();
    pack::ConnectionRegistry registry;
    pack::TRvProject project(&registry);
    project.Open();
    layout::LayoutState state;
    config::TPrintConfig config;
    std::string reportName;
    // The two null pointers stand where a data connection and its rows would go: the layout is
    // built with no data behind it.
    layout::LayoutContext context{project, state,   config,    device::PrinterDevice::Instance(),
                                  nullptr, nullptr, reportName};
    std::string message;
    try {
        // The result is not checked: a project left by a build that returned false must save and
        // load again as well.
        build(context, root, message);
        // What was built saves as a template that loads again.
        const std::string saved = project.SaveToString();
        // A registry of its own keeps the reloaded project apart from the connections of the
        // first, which is still alive.
        pack::ConnectionRegistry other;
        pack::TRvProject again(&other);
        std::string error;
        if (!again.LoadFromString(saved, &error)) {
            std::fprintf(stderr, "a built project does not load again: %s\n%s\n", error.c_str(),
                         saved.c_str());
            std::abort();
        }
    } catch (const pack::EngineError &) {
    } catch (const job::JobError &) {
    } catch (const xml::XmlError &) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    xml::LoadResult loaded = xml::Document::LoadFromString(fuzz::AsText(data, size));
    if (!loaded)
        return 0;
    // The handle points into loaded.document, so loaded has to outlive the builds below.
    const xml::Node root = loaded.document->Root();
    if (!root)
        return 0;
    // The root's own type is not looked at, so a builder also meets configurations meant for
    // another kind of report.
    for (Builder build :
         {layout::BuildCustomReport, layout::BuildAccountReport, layout::BuildPositionReport})
        Build(build, root);
    return 0;
}
