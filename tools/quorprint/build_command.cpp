// quorprint build: builds a report from its configuration, as a print request
// would, and saves the project with the built report in the template format,
// so that the report can be inspected component by component.
#include <cstdio>
#include <string>

#include "api/request_config.h"
#include "command.h"
#include "job/report_job.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint build --template T --config C --settings S --save OUT\n"
    "\n"
    "Reads configuration C into template project T with the print settings\n"
    "stored for it in S (printer, paper and orientation decide the page), and\n"
    "saves the whole project, the built report included, to OUT in the\n"
    "template format. Nothing is printed and no printer needs to be ready.\n";

}  // namespace

int RunBuild(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return kExitOk;
    }
    std::string templ, config, settings, out;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string *target = nullptr;
        if (args[i] == "--template")
            target = &templ;
        else if (args[i] == "--config")
            target = &config;
        else if (args[i] == "--settings")
            target = &settings;
        else if (args[i] == "--save")
            target = &out;
        else
            return UsageError("unknown option '" + std::string(args[i]) + "'", "build");
        if (!TakeOptionValue(args, i, *target))
            return MissingValue(args, i, "a file", "build");
    }
    if (templ.empty() || config.empty() || settings.empty() || out.empty())
        return UsageError("--template, --config, --settings and --save are required", "build");

    std::string msg;
    try {
        qrp::job::TRvReport job;
        job.SetTemplateFile(templ);
        job.ConfigFile = config;
        job.SettingsFile = settings;
        job.PrintConfig = qrp::api::ReadRequestConfig(settings, config, nullptr);
        job.Preview = true;  // building only: no page setup, no printer check
        if (!job.Prepare(msg))
            return Failed(msg.c_str());
        if (!job.Project->Save(out, &msg))
            return Failed(msg.c_str());
    } catch (const std::exception &e) {
        return Failed(e.what());
    }
    std::printf("%s\n", out.c_str());
    return kExitOk;
}

}  // namespace quorprint
