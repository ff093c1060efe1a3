#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/kernel.h"

namespace kestrix::batch {

// One worker's view of the machine: only its reader's drive letters are present and open; every
// other call goes to the machine unchanged. Once cancelled (its time is up), every call but
// CloseHandle fails at once and Sleep returns at once, so that the run unwinds on its own paths
// and releases what it opened. Cancel may be called from another thread.
class ReaderKernel : public platform::Kernel {
  public:
    ReaderKernel(platform::Kernel& machine, const std::set<char>& letters);

    void Cancel() { cancelled_.store(true); }
    [[nodiscard]] bool Cancelled() const { return cancelled_.load(); }

    std::uint32_t GetVersion() override { return machine_.GetVersion(); }
    platform::Handle CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes) override;
    bool DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override;
    bool CloseHandle(platform::Handle handle) override { return machine_.CloseHandle(handle); }
    std::optional<std::uint32_t> MaxTransferLength(platform::Handle device) override {
        return machine_.MaxTransferLength(device);
    }
    std::optional<std::string> DeviceContainer(platform::Handle device) override {
        return machine_.DeviceContainer(device);
    }
    std::uint32_t GetLogicalDrives() override;
    void Sleep(std::uint32_t milliseconds) override;

  private:
    platform::Kernel& machine_;
    std::uint32_t letterMask_ = 0;
    std::atomic<bool> cancelled_{false};
};

// The drive letter a "\\.\X:" path opens (upper case), if it is one.
[[nodiscard]] std::optional<char> DriveLetterOfPath(std::string_view path);

}  // namespace kestrix::batch
