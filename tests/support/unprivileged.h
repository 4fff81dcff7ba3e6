// Permission cases cannot fail for root, who may write anywhere. Run as root
// (as CI does), such a test runs itself again as the unprivileged user
// nobody, so that it is checked everywhere instead of being skipped.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qrp::testing {

// True when the current test ran in a child process as nobody and its
// result is recorded here: the caller returns. False for a process that is
// not root: the caller runs the test itself.
inline bool RanUnprivileged() {
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups -- '" + self +
                                "' '--gtest_filter=" + info->test_suite_name() + "." +
                                info->name() + "' --gtest_brief=1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed as the unprivileged user nobody (" << command << ")";
    return true;
}

}  // namespace qrp::testing
