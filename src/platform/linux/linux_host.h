#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/linux/access_advice.h"
#include "platform/linux/sg_nodes.h"
#include "platform/linux/system_calls.h"
#include "platform/linux/unique_fd.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace kestrix::linux_host {

// GetVersion's answer: Windows XP (5.1, build 2600), the system whose transport, SCSI
// pass-through on a drive letter, Linux offers through SG_IO.
inline constexpr std::uint32_t ReportedVersion = 0x0A280105u;

struct HostPaths {
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
};

// Receives what the host explains to a person (on standard error in the front ends): each
// text is one or more whole lines.
using DiagnosticsSink = std::function<void(std::string_view text)>;

// The real machine behind the seam on Linux. USB mass-storage units appear as drive letters
// from C: on (see AssignDriveLetters); opening one opens its SCSI generic node, and a
// pass-through request on it becomes one SG_IO. Everything only Windows has (the self
// driver, the port drivers, ASPI, the registry, loadable modules) is not present, as on a
// machine without them. Each node's problems are explained once through the diagnostics
// sink. One thread at a time.
class LinuxHost : public platform::Kernel,
                  public platform::Registry,
                  public platform::Modules,
                  public platform::Clock {
  public:
    LinuxHost(HostPaths paths, SystemCalls calls, DiagnosticsSink diagnostics);

    // Kernel
    std::uint32_t GetVersion() override { return ReportedVersion; }
    platform::Handle CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes) override;
    bool DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override;
    bool CloseHandle(platform::Handle handle) override;
    std::optional<std::uint32_t> MaxTransferLength(platform::Handle device) override;
    // The USB device's bus path ("2-1") of the opened node.
    std::optional<std::string> DeviceContainer(platform::Handle device) override;
    std::uint32_t GetLogicalDrives() override;
    void Sleep(std::uint32_t milliseconds) override;

    // Registry: there is none; every key is missing.
    std::int32_t RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                               std::uint32_t desiredAccess, platform::RegKey& result) override;
    std::int32_t RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                  std::span<std::uint8_t> data, std::uint32_t& dataLength) override;
    std::int32_t RegCloseKey(platform::RegKey key) override;

    // Modules: no library loads.
    platform::ModuleHandle LoadLibraryA(std::string_view name) override;
    platform::ProcAddress GetProcAddress(platform::ModuleHandle module,
                                         std::string_view name) override;
    bool FreeLibrary(platform::ModuleHandle module) override;
    std::uint32_t CallGetAspi32SupportInfo(platform::ProcAddress entry) override;
    std::uint32_t CallSendAspi32Command(platform::ProcAddress entry,
                                        std::span<std::uint8_t> requestBlock,
                                        platform::AspiPostRoutine postRoutine) override;

    // Clock: the local date.
    platform::LocalDate GetLocalDate() override;

    [[nodiscard]] platform::AddressSpace& Memory() { return memory_; }
    // The drive letters as the machine stands now, of the USB storage units presented.
    [[nodiscard]] std::vector<LetteredNode> Drives() const;
    // Every USB storage unit with its letter, whether presented or not.
    [[nodiscard]] std::vector<LetteredNode> AllDrives() const;
    // Presents only the units of the USB device at bus path `usbPath` (a chosen reader): the
    // other letters are absent and cannot be opened. Each unit keeps the letter it has among
    // all units. Nothing presents every unit again.
    void PresentOnly(std::optional<std::string> usbPath) { presentedUsbPath_ = std::move(usbPath); }
    [[nodiscard]] std::size_t OpenHandleCount() const { return handles_.size(); }

  private:
    struct OpenNode {
        UniqueFd fd;
        SgNode node;
    };

    // Tells the person about `problem` on `node`, once per node and problem.
    void Explain(NodeProblem problem, const SgNode& node, const std::string& detail);

    HostPaths paths_;
    SystemCalls calls_;
    DiagnosticsSink diagnostics_;
    platform::AddressSpace memory_;
    std::map<platform::Handle, OpenNode> handles_;
    platform::Handle nextHandle_ = 0x100;
    std::set<std::pair<std::string, NodeProblem>> explained_;
    std::optional<std::string> presentedUsbPath_;
};

}  // namespace kestrix::linux_host
