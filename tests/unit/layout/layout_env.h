// A build context over a scripted printer and an in-memory project, and
// small look-ups on what a build created.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/print_config.h"
#include "device/printer_device.h"
#include "device/scripted_backend.h"
#include "layout/builders.h"
#include "layout/layout_state.h"
#include "pack/engine/project.h"
#include "xml/document.h"

namespace qrp::layout::testing {

inline constexpr double kA4Width = 2100 / 254.0;
inline constexpr double kA4Height = 2970 / 254.0;

// The standard scripted printer with A4 selected and no unprintable border,
// so the list margins are 0.3 and 0.4 inch.
inline device::ScriptedPrinter A4Printer() {
    device::ScriptedPrinter p = device::StandardScriptedPrinter("Office", "ipp://office");
    p.entry.is_default = true;
    for (device::Paper &paper : p.caps.papers)
        paper.margins = {};
    return p;
}

struct Env {
    explicit Env(std::vector<device::ScriptedPrinter> printers = {A4Printer()})
        : backend(std::make_shared<device::ScriptedBackend>()),
          device(MakeDevice(backend, std::move(printers))) {
        project.Open();
        config.Valid = true;  // as every request reads its settings
        if (!device.Printers().empty())
            device.SelectPrinter(device.Printers().front());
    }

    static device::BackendList MakeDevice(const std::shared_ptr<device::ScriptedBackend> &b,
                                          std::vector<device::ScriptedPrinter> printers) {
        b->printers = std::move(printers);
        return {b};
    }

    // Loads a configuration text; the document lives as long as the env.
    xml::Node Load(const std::string &text) {
        auto loaded = xml::Document::LoadFromString(text);
        if (!loaded) {
            ADD_FAILURE() << loaded.error;
            return {};
        }
        docs.push_back(std::make_unique<xml::Document>(std::move(*loaded.document)));
        return docs.back()->Root();
    }
    xml::Node LoadFixture(const std::string &name) {
        std::ifstream in(std::string(QRP_FIXTURES) + "/layout/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return Load(s.str());
    }

    pack::TRaveComponent *Find(const std::string &name) const {
        return project.FindComponent(name);
    }
    template <class T>
    T *Get(const std::string &name) const {
        auto *c = dynamic_cast<T *>(Find(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Names of the page's controls in creation order.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        if (context.Page)
            for (const auto &c : context.Page->Components())
                out.push_back(c->Name());
        return out;
    }
    // Controls of one class below a parent, in creation order.
    template <class T>
    std::vector<T *> ChildrenOf(const pack::TRaveComponent *parent,
                                pack::ComponentKind kind) const {
        std::vector<T *> out;
        if (context.Page)
            for (const auto &c : context.Page->Components())
                if (c->Parent() == parent && c->Kind() == kind)
                    out.push_back(static_cast<T *>(c.get()));
        return out;
    }

    std::shared_ptr<device::ScriptedBackend> backend;
    device::PrinterDevice device;
    pack::ConnectionRegistry registry;
    pack::TRvProject project{&registry};
    LayoutState state;
    config::TPrintConfig config;
    std::string reportName;
    LayoutContext context{project, state, config, device, nullptr, nullptr, reportName};
    std::vector<std::unique_ptr<xml::Document>> docs;
};

}  // namespace qrp::layout::testing
