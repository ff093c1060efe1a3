#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/address_space.h"
#include "platform/aspi_layout.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/kernel.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace kestrix::win32_host {

// Windows XP's GetVersion value (5.1, build 2600).
inline constexpr std::uint32_t WindowsXpVersion = 0x0A280105u;

// Whether a system after Windows XP (NT 6.0 and later) may run. The tool knows the rules of
// Windows 98, ME, 2000 and XP only and refuses any other system; allowed, a later one runs
// with XP's rules (SCSI pass-through on the drive letter, which those systems still offer to
// administrators).
enum class LaterWindows : std::uint8_t { Refused, AsWindowsXp };

// The system kind a GetVersion value shows, as far as the host's decisions need it.
[[nodiscard]] bool IsLaterWindows(std::uint32_t version);
// What GetVersion reports to the logic for the system's own `version`.
[[nodiscard]] std::uint32_t ReportedVersion(std::uint32_t version, LaterWindows laterWindows);

// Receives what the host explains to a person: each text is one or more whole lines.
using DiagnosticsSink = std::function<void(std::string_view text)>;

// The text for a drive that the system refused to open for want of rights.
[[nodiscard]] std::string AccessDeniedText(char letter);

// The real Windows machine behind the seam: every call is the Win32 call of that name. Only
// for a 32-bit build: handles, module handles, entry points and buffer addresses are the real
// 32-bit values. The registry is only read. A posted ASPI request block travels in a copy
// owned here, whose address the library gets; its post routine copies the finished block back
// and calls the caller's routine.
class Win32Host : public platform::Kernel,
                  public platform::Registry,
                  public platform::Modules,
                  public platform::Clock {
  public:
    Win32Host(LaterWindows laterWindows, DiagnosticsSink diagnostics);
    ~Win32Host() override;
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    // Kernel
    std::uint32_t GetVersion() override;
    platform::Handle CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes) override;
    bool DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override;
    bool CloseHandle(platform::Handle handle) override;
    std::uint32_t GetLogicalDrives() override;
    void Sleep(std::uint32_t milliseconds) override;

    // Registry
    std::int32_t RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                               std::uint32_t desiredAccess, platform::RegKey& result) override;
    std::int32_t RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                  std::span<std::uint8_t> data, std::uint32_t& dataLength) override;
    std::int32_t RegCloseKey(platform::RegKey key) override;

    // Modules
    platform::ModuleHandle LoadLibraryA(std::string_view name) override;
    platform::ProcAddress GetProcAddress(platform::ModuleHandle module,
                                         std::string_view name) override;
    bool FreeLibrary(platform::ModuleHandle module) override;
    std::uint32_t CallGetAspi32SupportInfo(platform::ProcAddress entry) override;
    std::uint32_t CallSendAspi32Command(platform::ProcAddress entry,
                                        std::span<std::uint8_t> requestBlock,
                                        platform::AspiPostRoutine postRoutine) override;

    // Clock
    platform::LocalDate GetLocalDate() override;

    [[nodiscard]] platform::AddressSpace& Memory() { return memory_; }
    // Presents only the drive letters `letters` (a chosen reader's): the others are absent
    // from GetLogicalDrives and cannot be opened.
    void PresentOnlyDrives(std::set<char> letters) { presented_ = std::move(letters); }

    // The request block ASPI is given: the copy comes first, so that the block's address is
    // this object's. Called back through OnPosted.
    struct PostedBlock {
        std::array<std::uint8_t, platform::aspi::RequestBlockSize> block;
        Win32Host* host;
    };
    void OnPosted(PostedBlock* posted);

  private:
    struct Waiting {
        std::unique_ptr<PostedBlock> posted;
        std::span<std::uint8_t> caller;
        platform::AspiPostRoutine routine;
    };

    [[nodiscard]] bool Presented(char letter) const;

    LaterWindows laterWindows_;
    DiagnosticsSink diagnostics_;
    platform::AddressSpace memory_{platform::Addressing::RealPointers};
    std::optional<std::set<char>> presented_;
    std::set<char> explained_;
    std::mutex postedMutex_;
    std::map<PostedBlock*, Waiting> waiting_;
};

// The process's real standard output.
class StdoutConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view text) override;
};

}  // namespace kestrix::win32_host
