// The shipped sample configurations build.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "layout_env.h"

namespace qrp::layout {
namespace {

// Runs the three builders on the sample files in the source tree, so a change that breaks a
// supplied configuration shows up here.
TEST(Samples, ConfigurationsBuild) {
    using Builder = bool (*)(LayoutContext &, const xml::Node &, std::string &);
    const struct {
        const char *dir;
        Builder build;
        // A lower bound, not an exact count: samples may gain items without touching this test,
        // while a build that succeeds but creates almost nothing still fails.
        size_t minComponents;
    } cases[] = {{"list", BuildCustomReport, 40},
                 {"account", BuildAccountReport, 20},
                 {"position", BuildPositionReport, 10}};
    for (const auto &c : cases) {
        testing::Env env;
        std::ifstream in(std::string(QRP_SOURCE_DIR) + "/samples/" + c.dir + "/report.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string message;
        ASSERT_TRUE(c.build(env.context, env.Load(text.str()), message)) << c.dir << message;
        EXPECT_GE(env.Names().size(), c.minComponents) << c.dir;
    }
}

}  // namespace
}  // namespace qrp::layout
