/*
 * Presents USB SCSI generic nodes as drive letters and serves the Kernel calls on them.
 * CreateFileA opens the node lettered X for a "\\.\X:" path, and DeviceIoControl turns a
 * pass-through request on that handle into one SG_IO. Open nodes sit in handles_ under counted
 * handle values until CloseHandle. Failures go through Explain, which reports each node and
 * problem pair once. Registry and module calls report absence.
 */
#include "platform/linux/linux_host.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/linux/sg_pass_through.h"
#include "platform/linux/transfer_limit.h"
#include "platform/pass_through_layout.h"

namespace kestrix::linux_host {

namespace {

// The C++ escapes spell the four characters backslash, backslash, dot, backslash.
constexpr std::string_view DevicePrefix = "\\\\.\\";
// Handles count up from 0x100 in steps of four and are never reused: 0x100, 0x104, 0x108.
constexpr platform::Handle HandleStep = 4;

// Read and write: vendor commands need write access to the node. Exclusive: a node another
// process holds is reported instead of being shared with it while a reader is programmed.
// Not blocking: an exclusive open that would wait fails with EBUSY at once.
constexpr int NodeOpenFlags = O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC;

// The drive letter of a "\\.\X:" path, upper case; nothing for any other path.
std::optional<char> DriveLetterOf(std::string_view path) {
    if (!path.starts_with(DevicePrefix)) return std::nullopt;
    const std::string_view rest = path.substr(DevicePrefix.size());
    // Only one letter and a colon may follow the prefix. A lower-case letter is accepted and
    // raised, while a trailing backslash or a longer name gives nothing.
    if (rest.size() != 2 || rest[1] != ':' || !std::isalpha(static_cast<unsigned char>(rest[0])))
        return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
}

// Maps the errno of a failed open to the kind of advice; ENOENT, ENODEV and ENXIO all count as the
// node being missing.
NodeProblem OpenProblem(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return NodeProblem::OpenDenied;
        case EBUSY:
            return NodeProblem::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return NodeProblem::Missing;
        default:
            return NodeProblem::OpenFailed;
    }
}

std::string StatusDetail(const SgResult& result) {
    switch (result.failure) {
        case SgFailure::HostStatus:
            return "the adapter reported host status " + std::to_string(result.hostStatus);
        case SgFailure::DriverStatus:
            return "the driver reported status " + std::to_string(result.driverStatus);
        case SgFailure::ShortTransfer:
            // residual is the count the device did not take, so 512 bytes sent and 500 taken reads
            // as 12 bytes less.
            return "the device took " + std::to_string(result.residual) +
                   " bytes less than it was sent";
        default:
            return std::strerror(result.error);
    }
}

}  // namespace

LinuxHost::LinuxHost(HostPaths paths, SystemCalls calls, DiagnosticsSink diagnostics)
    : paths_(std::move(paths)), calls_(std::move(calls)), diagnostics_(std::move(diagnostics)) {}

std::vector<LetteredNode> LinuxHost::AllDrives() const {
    return AssignDriveLetters(FindUsbStorageNodes(paths_.sysRoot, paths_.devRoot));
}

std::vector<LetteredNode> LinuxHost::Drives() const {
    // Filtering happens after lettering, so each unit keeps its letter from the full list: a
    // reader lettered E stays E when it is the only one presented.
    std::vector<LetteredNode> drives = AllDrives();
    if (presentedUsbPath_) {
        std::erase_if(drives, [&](const LetteredNode& drive) {
            return drive.node.usbPath != *presentedUsbPath_;
        });
    }
    return drives;
}

void LinuxHost::Explain(NodeProblem problem, const SgNode& node, const std::string& detail) {
    if (!diagnostics_) return;
    // The key is the device path plus the problem, so one node can get two different explanations
    // but never the same one twice.
    if (!explained_.insert({node.devicePath.string(), problem}).second) return;
    diagnostics_(AccessAdvice(problem, node, detail));
}

// Kernel -------------------------------------------------------------------------------------

platform::Handle LinuxHost::CreateFileA(std::string_view path, std::uint32_t, std::uint32_t,
                                        std::uint32_t creationDisposition, std::uint32_t) {
    const std::optional<char> letter = DriveLetterOf(path);
    // The access, sharing and flag arguments are ignored; only OpenExisting on a drive path opens
    // anything.
    if (!letter || creationDisposition != platform::OpenExisting)
        return platform::InvalidHandleValue;
    // The letters are found anew on every open: a reader plugged in again may have a new node.
    for (LetteredNode& drive : Drives()) {
        if (drive.letter != *letter) continue;
        const int fd = calls_.open(drive.node.devicePath.string(), NodeOpenFlags);
        if (fd < 0) {
            // open returns a negated errno on failure, which is turned back into the errno for
            // both the advice kind and its text.
            Explain(OpenProblem(-fd), drive.node, std::strerror(-fd));
            return platform::InvalidHandleValue;
        }
        const platform::Handle handle = nextHandle_;
        nextHandle_ += HandleStep;
        // The node is moved into the entry, which holds the descriptor until CloseHandle erases
        // it.
        handles_.emplace(handle, OpenNode{UniqueFd(fd), std::move(drive.node)});
        return handle;
    }
    // A letter that is not presented now fails without any explanation.
    return platform::InvalidHandleValue;
}

bool LinuxHost::DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                                std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                std::uint32_t& bytesReturned) {
    // Cleared first, so a rejected handle or control code reports zero bytes.
    bytesReturned = 0;
    const auto it = handles_.find(device);
    // Only the SCSI pass-through control code is served; any other code or an unknown handle
    // fails.
    if (it == handles_.end() || ioControlCode != platform::pass_through::IoctlScsiPassThrough)
        return false;
    OpenNode& open = it->second;
    const SgResult result =
        SendPassThrough(calls_.ioctl, open.fd.Get(), input, output, bytesReturned);
    switch (result.failure) {
        case SgFailure::None:
            return true;
        case SgFailure::BadRequest:
            // The logic's own mistake; nothing a person can act on.
            return false;
        // The node opened, yet SG_IO refused the command, which is a matter of capability rather
        // than node access.
        case SgFailure::PermissionDenied:
            Explain(NodeProblem::CommandDenied, open.node, std::strerror(result.error));
            return false;
        case SgFailure::NodeGone:
            Explain(NodeProblem::Missing, open.node, std::strerror(result.error));
            return false;
        default:
            Explain(NodeProblem::CommandFailed, open.node, StatusDetail(result));
            return false;
    }
}

bool LinuxHost::CloseHandle(platform::Handle handle) {
    // Erasing destroys the entry together with its UniqueFd; an unknown or already closed handle
    // returns false.
    return handles_.erase(handle) == 1;
}

std::optional<std::uint32_t> LinuxHost::MaxTransferLength(platform::Handle device) {
    const auto it = handles_.find(device);
    if (it == handles_.end()) return std::nullopt;
    // The queue limit read from sysfs at discovery is passed along with the descriptor.
    return SgTransferLimit(calls_.ioctl, it->second.fd.Get(), it->second.node.queueLimit);
}

std::optional<std::string> LinuxHost::DeviceContainer(platform::Handle device) {
    const auto it = handles_.find(device);
    if (it == handles_.end()) return std::nullopt;
    return it->second.node.usbPath;
}

std::uint32_t LinuxHost::GetLogicalDrives() {
    std::uint32_t mask = 0;
    // Letter C sets bit 2, so units on C and D give 0xC; letters stop at Z, so the shift stays
    // below 26.
    for (const LetteredNode& drive : Drives()) mask |= 1u << (drive.letter - 'A');
    return mask;
}

void LinuxHost::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Registry -----------------------------------------------------------------------------------

std::int32_t LinuxHost::RegOpenKeyExA(platform::RegKey, std::string_view, std::uint32_t,
                                      platform::RegKey& result) {
    // Every key is reported missing, and the result handle is zeroed.
    result = 0;
    return platform::ErrorFileNotFound;
}

std::int32_t LinuxHost::RegQueryValueExA(platform::RegKey, std::string_view,
                                         std::span<std::uint8_t>, std::uint32_t& dataLength) {
    dataLength = 0;
    return platform::ErrorInvalidHandle;
}

std::int32_t LinuxHost::RegCloseKey(platform::RegKey) {
    return platform::ErrorInvalidHandle;
}

// Modules ------------------------------------------------------------------------------------

platform::ModuleHandle LinuxHost::LoadLibraryA(std::string_view) {
    return 0;
}

platform::ProcAddress LinuxHost::GetProcAddress(platform::ModuleHandle, std::string_view) {
    return 0;
}

bool LinuxHost::FreeLibrary(platform::ModuleHandle) {
    return false;
}

// No ASPI entry is ever obtained here, because GetProcAddress returns zero; these calls return
// zero as well.
std::uint32_t LinuxHost::CallGetAspi32SupportInfo(platform::ProcAddress) {
    return 0;
}

std::uint32_t LinuxHost::CallSendAspi32Command(platform::ProcAddress, std::span<std::uint8_t>,
                                               platform::AspiPostRoutine) {
    return 0;
}

// Clock --------------------------------------------------------------------------------------

platform::LocalDate LinuxHost::GetLocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If localtime_r fails, a default-constructed date is returned.
    if (::localtime_r(&now, &local) == nullptr) return {};
    // struct tm counts years from 1900 and months from 0; both are shifted to calendar numbers.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace kestrix::linux_host
