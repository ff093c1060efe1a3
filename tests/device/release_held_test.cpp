#include <gtest/gtest.h>

#include "device/transport.h"
#include "fake_platform.h"

namespace kestrix::device_test {
namespace {

struct ReleaseCase {
    const char* name;
    core::OsKind os;
    bool selfDriverSel;
    std::vector<platform::Handle> closed;
};

class ReleaseHeld : public ::testing::TestWithParam<ReleaseCase> {};

// The Close button releases what the row keeps open between commands, and nothing else.
TEST_P(ReleaseHeld, ReleasesTheHandleOfTheRow) {
    Bench bench;
    bench.context.settings.osKind = GetParam().os;
    bench.context.settings.selfDriverSel = GetParam().selfDriverSel;
    bench.state->driveHandle = platform::UniqueHandle(bench.kernel, 0x11);
    bench.state->portDriverHandle = platform::UniqueHandle(bench.kernel, 0x22);
    bench.state->selfDriverHandle = platform::UniqueHandle(bench.kernel, 0x33);

    device::MakeTransport(bench.context)->ReleaseHeld();

    EXPECT_EQ(bench.kernel.closed, GetParam().closed);
    const auto& closed = GetParam().closed;
    const auto wasClosed = [&](platform::Handle h) {
        return std::find(closed.begin(), closed.end(), h) != closed.end();
    };
    EXPECT_EQ(bench.state->driveHandle.Get(), wasClosed(0x11) ? 0u : 0x11u);
    EXPECT_EQ(bench.state->portDriverHandle.Get(), wasClosed(0x22) ? 0u : 0x22u);
    EXPECT_EQ(bench.state->selfDriverHandle.Get(), 0x33u);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, ReleaseHeld,
    ::testing::Values(ReleaseCase{"Win98", core::OsKind::Win98, false, {0x22}},
                      ReleaseCase{"WinMeSelfDriverSel", core::OsKind::WinMe, true, {0x22}},
                      ReleaseCase{"WinMeAspi", core::OsKind::WinMe, false, {}},
                      ReleaseCase{"Win2K", core::OsKind::Win2K, false, {0x11}},
                      ReleaseCase{"Win2KSelfDriverSel", core::OsKind::Win2K, true, {0x11}},
                      ReleaseCase{"WinXP", core::OsKind::WinXP, true, {0x11}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseHeldTwice, ClosesNothingTheSecondTime) {
    Bench bench;
    bench.context.settings.osKind = core::OsKind::Win98;
    bench.state->portDriverHandle = platform::UniqueHandle(bench.kernel, 0x22);
    device::MakeTransport(bench.context)->ReleaseHeld();
    device::MakeTransport(bench.context)->ReleaseHeld();
    EXPECT_EQ(bench.kernel.closed.size(), 1u);
}

}  // namespace
}  // namespace kestrix::device_test
