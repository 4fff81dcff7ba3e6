// Permission cases cannot fail for root, who may write anywhere. Run as root
// (as CI does), such a test runs itself again as root without the
// capabilities that let root ignore permission bits, so that it is checked
// everywhere instead of being skipped. (Switching to another user would not
// do: a checkout in root's private home cannot be read by anyone else.)
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qrp::testing {

// True when the current test ran in a child process without the override
// and its result is recorded here: the caller returns. False for a process
// that is not root, or is that child: the caller runs the test itself.
inline bool RanUnprivileged() {
    if (::geteuid() != 0 || std::getenv("QRP_TEST_WITHOUT_DAC_OVERRIDE"))
        return false;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "QRP_TEST_WITHOUT_DAC_OVERRIDE=1 setpriv --bounding-set=-dac_override,-dac_read_search "
        "-- '" +
        self + "' '--gtest_filter=" + info->test_suite_name() + "." + info->name() +
        "' --gtest_brief=1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed without root's permission override (" << command << ")";
    return true;
}

}  // namespace qrp::testing
