#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/kernel.h"

namespace kestrix::gui {

// The machine's kernel as the window sees it: every call goes to `inner` unchanged, and a
// long sleep (a run waiting for its device) keeps the windows painting while it passes. The
// sleep itself runs on a helper thread; the caller's thread, the only one the dialog logic
// runs on, waits for it and paints meanwhile, so the logic stays single-threaded.
class PaintingKernel : public platform::Kernel {
  public:
    // Sleeps shorter than this pass on the caller's thread.
    static constexpr std::uint32_t PaintingSleepMs = 20;
    static constexpr std::chrono::milliseconds PaintInterval{15};

    PaintingKernel(platform::Kernel& inner, std::function<void()> keepPainting);

    std::uint32_t GetVersion() override { return inner_.GetVersion(); }
    platform::Handle CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes) override {
        return inner_.CreateFileA(path, desiredAccess, shareMode, creationDisposition,
                                  flagsAndAttributes);
    }
    bool DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override {
        return inner_.DeviceIoControl(device, ioControlCode, input, output, bytesReturned);
    }
    bool CloseHandle(platform::Handle handle) override { return inner_.CloseHandle(handle); }
    std::optional<std::uint32_t> MaxTransferLength(platform::Handle device) override {
        return inner_.MaxTransferLength(device);
    }
    std::optional<std::string> DeviceContainer(platform::Handle device) override {
        return inner_.DeviceContainer(device);
    }
    std::uint32_t GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
    void Sleep(std::uint32_t milliseconds) override;

  private:
    platform::Kernel& inner_;
    std::function<void()> keepPainting_;
};

}  // namespace kestrix::gui
