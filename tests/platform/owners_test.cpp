/*
 * Checks that UniqueHandle passes each real handle to Kernel::CloseHandle exactly once, whether
 * the handle is reset, moved, replaced by assignment or simply goes out of scope. A recording
 * kernel collects the closed handles, and the test compares their order afterwards.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/owners.h"

namespace kestrix::platform {
namespace {

// Records every handle given to CloseHandle, in call order; every other kernel call returns a
// fixed failure or zero.
class ClosingKernel : public Kernel {
  public:
    std::vector<Handle> closed;

    std::uint32_t GetVersion() override { return 0; }
    Handle CreateFileA(std::string_view, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) override {
        return InvalidHandleValue;
    }
    bool DeviceIoControl(Handle, std::uint32_t, std::span<const std::uint8_t>,
                         std::span<std::uint8_t>, std::uint32_t&) override {
        return false;
    }
    bool CloseHandle(Handle handle) override {
        closed.push_back(handle);
        return true;
    }
    std::uint32_t GetLogicalDrives() override { return 0; }
    void Sleep(std::uint32_t) override {}
};

// Each way an owner can lose its handle closes it exactly once; nothing that is not a handle
// is ever closed.
TEST(UniqueHandle, ClosesEachHandleOnceWhicheverWayItGoes) {
    ClosingKernel kernel;
    {
        UniqueHandle ended(kernel, 0x10);
        UniqueHandle reset(kernel, 0x11);
        reset.Reset();
        // The second Reset must close nothing, because the expected list holds 0x11 only once.
        reset.Reset();
        EXPECT_FALSE(reset.IsHeld());
        EXPECT_EQ(reset.Get(), 0u);

        UniqueHandle moved(kernel, 0x12);
        // The moved-from owner reads 0, so its destruction closes nothing and 0x12 is closed once,
        // by target.
        UniqueHandle target(std::move(moved));
        EXPECT_EQ(moved.Get(), 0u);
        EXPECT_EQ(target.Get(), 0x12u);

        UniqueHandle replaced(kernel, 0x13);
        // Assignment closes the old 0x13 at once; the temporary it came from must not close 0x14
        // again.
        replaced = UniqueHandle(kernel, 0x14);
        EXPECT_EQ(replaced.Get(), 0x14u);

        // none, invalid and zero must never reach CloseHandle: neither 0 nor InvalidHandleValue
        // appears in the expected list.
        UniqueHandle none;
        UniqueHandle invalid(kernel, InvalidHandleValue);
        UniqueHandle zero(kernel, 0);
        EXPECT_FALSE(invalid.IsHeld());
    }
    // 0x11 comes from Reset and 0x13 from the assignment, then the scope end destroys in reverse
    // order of declaration: replaced gives 0x14, target gives 0x12 and ended gives 0x10.
    EXPECT_EQ(kernel.closed, (std::vector<Handle>{0x11, 0x13, 0x14, 0x12, 0x10}));
}

}  // namespace
}  // namespace kestrix::platform
