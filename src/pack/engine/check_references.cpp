/*
 * Checks that the data views, connections and bands a report's components refer to can be found,
 * before they are relied on. CheckReferences walks the pages and their components, picks the
 * checks by component kind and returns the first problem as a message; an empty string means none
 * was found.
 */
#include "pack/engine/generator.h"

namespace qrp::pack {

namespace {

// Compares addresses, not names, so a view of another project with the same name does not count.
bool InProject(const TRvProject &project, const TRaveDataView *view) {
    for (const auto &v : project.DataViews()) {
        if (v.get() == view)
            return true;
    }
    return false;
}

// A required view must be set, an optional one may be empty. Only a view that is set and names a
// connection has that connection looked up, and a project without a connection list counts as not
// having it.
std::string CheckView(const TRvProject &project, const TRaveControl &c,
                      const Ref<TRaveDataView> &view, bool required) {
    if (view.Dangling() || (view && !InProject(project, view))) {
        return "组件 " + c.Name() + " 引用的数据视图 " + view.Name() + " 不存在";
    }
    if (required && !view)
        return "数据带 " + c.Name() + " 没有指定数据视图";
    if (view && !view->ConnectionName.empty()) {
        if (!project.Connections() || !project.Connections()->Find(view->ConnectionName)) {
            return "数据视图 " + view->Name() + " 的数据连接 " + view->ConnectionName + " 不存在";
        }
    }
    return {};
}

std::string CheckBand(const TRavePage &page, const TRaveControl &c, const Ref<TRaveDataBand> &band,
                      const char *what, bool required) {
    // The band must belong to the very page being checked; one on another page of the same report
    // is reported as absent.
    if (band.Dangling() || (band && band->Owner() != &page)) {
        return "组件 " + c.Name() + " 引用的" + what + " " + band.Name() + " 不存在";
    }
    if (required && !band)
        return "组件 " + c.Name() + " 没有指定" + what;
    return {};
}

}  // namespace

std::string CheckReferences(const TRvProject &project, const TRaveReport &report) {
    for (const auto &page : report.Pages()) {
        for (const auto &control : page->Components()) {
            const TRaveControl &c = *control;
            std::string problem;
            switch (c.Kind()) {
                case ComponentKind::DataBand: {
                    const auto &d = static_cast<const TRaveDataBand &>(c);
                    problem = CheckView(project, c, d.DataView, true);
                    // The second check runs only after the first has passed, since its result
                    // would overwrite the earlier message.
                    if (problem.empty())
                        problem = CheckBand(*page, c, d.ControllerBand, "控制带", false);
                    break;
                }
                case ComponentKind::Band:
                    problem = CheckBand(*page, c, static_cast<const TRaveBand &>(c).ControllerBand,
                                        "控制带", false);
                    break;
                case ComponentKind::DataText:
                    problem = CheckView(project, c, static_cast<const TRaveDataText &>(c).DataView,
                                        false);
                    break;
                case ComponentKind::DataMemo:
                    problem = CheckView(project, c, static_cast<const TRaveDataMemo &>(c).DataView,
                                        false);
                    break;
                case ComponentKind::CalcText: {
                    const auto &t = static_cast<const TRaveCalcText &>(c);
                    // Unlike the controller of a band, which may be left out, a calculated text
                    // must have one; its view is optional.
                    problem = CheckBand(*page, c, t.Controller, "控制数据带", true);
                    if (problem.empty())
                        problem = CheckView(project, c, t.DataView, false);
                    break;
                }
                default:
                    break;
            }
            if (!problem.empty())
                return problem;
        }
    }
    return {};
}

}  // namespace qrp::pack
