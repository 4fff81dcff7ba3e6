// The handles a host's print event carries: a call through a handle whose
// window is gone does nothing, whatever the handle's value.
#include "job/print_event_handles.h"

#include <gtest/gtest.h>

#include <set>

namespace qrp::testing {
namespace {

TEST(PrintEventHandles, ACallRunsTheActionWithItsSenderUntilTheHandleIsWithdrawn) {
    int calls = 0;
    void *seen = nullptr;
    void *handle = job::RegisterPrintAction([&](void *sender) {
        ++calls;
        seen = sender;
    });
    int sender = 0;
    job::CallPrintAction(handle, &sender);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &sender);
    EXPECT_TRUE(job::PrintActionRegistered(handle));

    job::UnregisterPrintAction(handle);
    EXPECT_FALSE(job::PrintActionRegistered(handle));
    EXPECT_FALSE(job::InvokePrintAction(handle, nullptr));
    job::CallPrintAction(handle, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(PrintEventHandles, HandlesAreNeverReusedAndStrangeValuesNameNothing) {
    std::set<void *> handles;
    for (int i = 0; i < 50; ++i) {
        void *h = job::RegisterPrintAction([](void *) {});
        EXPECT_TRUE(handles.insert(h).second);
        job::UnregisterPrintAction(h);
    }
    for (void *strange : {static_cast<void *>(nullptr), reinterpret_cast<void *>(0xdeadbeef),
                          static_cast<void *>(&handles)})
        EXPECT_FALSE(job::InvokePrintAction(strange, nullptr));
    job::UnregisterPrintAction(reinterpret_cast<void *>(0x1234));  // unknown: ignored
}

TEST(PrintEventHandles, AnActionMayWithdrawItsOwnHandleWhileItRuns) {
    void *handle = nullptr;
    int after = 0;
    handle = job::RegisterPrintAction([&](void *) {
        job::UnregisterPrintAction(handle);
        ++after;  // the action itself lives on until it returns
    });
    EXPECT_TRUE(job::InvokePrintAction(handle, nullptr));
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(job::InvokePrintAction(handle, nullptr));
}

}  // namespace
}  // namespace qrp::testing
