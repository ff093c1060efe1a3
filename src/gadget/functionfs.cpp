/*
 * Drives a FunctionFS function. FunctionFsDevice::Open writes the descriptor and string blobs to
 * ep0, then opens ep1 and ep2 and hands them to FfsBulkPipes; after that, ReadEvents decodes ep0's
 * events and Answer completes each setup request. FfsBulkPipes turns bulk transfers into reads and
 * writes on the endpoint files, checking the interruption callback before each attempt so that a
 * pending reset or shutdown ends a transfer. Halts and control-request stalls both come from using
 * a file against its direction.
 */
#include "gadget/functionfs.h"

#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gadget/ffs_descriptors.h"

namespace kestrix::gadget {

// Our layouts and the kernel's interface must agree.
static_assert(ffs::DescriptorsMagicV2 == FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
static_assert(ffs::StringsMagic == FUNCTIONFS_STRINGS_MAGIC);
static_assert(ffs::HasFullSpeed == FUNCTIONFS_HAS_FS_DESC);
static_assert(ffs::HasHighSpeed == FUNCTIONFS_HAS_HS_DESC);
// Events read from ep0 must be exactly the kernel's struct, or ParseFfsEvents would step through
// them at the wrong stride.
static_assert(ffs_event::Size == sizeof(usb_functionfs_event));
static_assert(static_cast<int>(FfsEventType::Setup) == FUNCTIONFS_SETUP);
static_assert(static_cast<int>(FfsEventType::Disable) == FUNCTIONFS_DISABLE);

namespace {

// One read takes up to four queued events.
constexpr std::size_t EventsPerRead = 4;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

}  // namespace

std::vector<FfsEvent> ParseFfsEvents(std::span<const std::uint8_t> bytes) {
    std::vector<FfsEvent> events;
    // Only whole events are decoded, and trailing bytes shorter than an event are ignored. The
    // setup packet is decoded for every event, but it only means something for Setup ones.
    for (std::size_t at = 0; at + ffs_event::Size <= bytes.size(); at += ffs_event::Size) {
        FfsEvent event;
        event.type = bytes[at + ffs_event::TypeOffset];
        event.setup = ParseSetup(bytes.subspan(at + ffs_event::SetupOffset).first<setup::Size>());
        events.push_back(event);
    }
    return events;
}

const char* FfsEventName(std::uint8_t type) {
    switch (static_cast<FfsEventType>(type)) {
        case FfsEventType::Bind:
            return "bind";
        case FfsEventType::Unbind:
            return "unbind";
        case FfsEventType::Enable:
            return "enable";
        case FfsEventType::Disable:
            return "disable";
        case FfsEventType::Setup:
            return "setup";
        case FfsEventType::Suspend:
            return "suspend";
        case FfsEventType::Resume:
            return "resume";
    }
    // Reached for any type outside the enum.
    return "unknown";
}

PipeResult FfsBulkPipes::Receive(std::span<std::uint8_t> buffer) {
    for (;;) {
        // The interruption is checked before every read, including after an EINTR, so a reset or
        // stop raised while the read waited is seen once a signal breaks the read.
        if (const PipeStatus pending = interruption_(); pending != PipeStatus::Done)
            return {pending, 0};
        const ssize_t n = ::read(out_.Get(), buffer.data(), buffer.size());
        if (n >= 0) return {PipeStatus::Done, static_cast<std::size_t>(n)};
        if (errno == EINTR) continue;
        // Disabled, unbound or unplugged while the transfer waited.
        return {PipeStatus::Gone, 0};
    }
}

PipeStatus FfsBulkPipes::Send(std::span<const std::uint8_t> data) {
    std::size_t sent = 0;
    do {
        if (const PipeStatus pending = interruption_(); pending != PipeStatus::Done) return pending;
        const ssize_t n = ::write(in_.Get(), data.data() + sent, data.size() - sent);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            // Partial writes continue from where they stopped. A zero-byte write ends the loop and
            // the call reports Done; an empty `data` makes exactly one such write, since the loop
            // body runs before the size check.
            if (n == 0) break;
            continue;
        }
        if (errno == EINTR) continue;
        return PipeStatus::Gone;
    } while (sent < data.size());
    return PipeStatus::Done;
}

// FunctionFS halts an endpoint when it is used against its direction.
void FfsBulkPipes::HaltIn() {
    std::uint8_t unused = 0;
    [[maybe_unused]] const ssize_t n = ::read(in_.Get(), &unused, 0);
}

void FfsBulkPipes::HaltOut() {
    const std::uint8_t unused = 0;
    [[maybe_unused]] const ssize_t n = ::write(out_.Get(), &unused, 0);
}

void FfsBulkPipes::ClearHalts() {
    ::ioctl(in_.Get(), FUNCTIONFS_CLEAR_HALT);
    ::ioctl(out_.Get(), FUNCTIONFS_CLEAR_HALT);
}

FunctionFsDevice::OpenResult FunctionFsDevice::Open(const std::filesystem::path& dir,
                                                    std::string_view interfaceName,
                                                    Interruption bulkInterruption) {
    const auto open = [&](const char* name, std::string& error) {
        const std::filesystem::path path = dir / name;
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.IsHeld()) error = path.string() + ": " + ErrnoText(errno);
        return fd;
    };
    std::string error;
    std::unique_ptr<FunctionFsDevice> device(new FunctionFsDevice());
    device->ep0_ = open("ep0", error);
    if (!device->ep0_.IsHeld()) return {nullptr, error + " (is FunctionFS mounted there?)"};
    // The descriptors go before the strings, and ep1 and ep2 are opened only after both are
    // accepted, as FunctionFS creates the endpoint files once it has them.
    const auto descriptors = MassStorageDescriptors();
    if (::write(device->ep0_.Get(), descriptors.data(), descriptors.size()) !=
        static_cast<ssize_t>(descriptors.size()))
        return {nullptr,
                (dir / "ep0").string() + ": the descriptors were refused: " + ErrnoText(errno)};
    const auto strings = MassStorageStrings(interfaceName);
    if (::write(device->ep0_.Get(), strings.data(), strings.size()) !=
        static_cast<ssize_t>(strings.size()))
        return {nullptr,
                (dir / "ep0").string() + ": the strings were refused: " + ErrnoText(errno)};
    UniqueFd in = open("ep1", error);
    // Returning early drops the half-built device and the local descriptors, closing ep0 and any
    // endpoint already opened.
    if (!in.IsHeld()) return {nullptr, error};
    UniqueFd out = open("ep2", error);
    if (!out.IsHeld()) return {nullptr, error};
    device->pipes_ =
        std::make_unique<FfsBulkPipes>(std::move(in), std::move(out), std::move(bulkInterruption));
    return {std::move(device), {}};
}

FunctionFsDevice::ReadStatus FunctionFsDevice::ReadEvents(std::vector<FfsEvent>& events) {
    std::array<std::uint8_t, EventsPerRead * ffs_event::Size> buffer{};
    // A zero-byte read gives an empty event list with status Events; EINTR is told apart from
    // other failures.
    const ssize_t n = ::read(ep0_.Get(), buffer.data(), buffer.size());
    if (n < 0) return errno == EINTR ? ReadStatus::Interrupted : ReadStatus::Failed;
    events =
        ParseFfsEvents(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    return ReadStatus::Events;
}

bool FunctionFsDevice::Answer(const SetupPacket& packet, const ControlAnswer& answer) {
    const int fd = ep0_.Get();
    std::uint8_t unused = 0;
    switch (answer.reply) {
        case ControlReply::SendData: {
            // The reply is trimmed to the request's length, so the host never gets more than it
            // asked for.
            const std::size_t n = std::min<std::size_t>(answer.data.size(), packet.length);
            return ::write(fd, answer.data.data(), n) == static_cast<ssize_t>(n);
        }
        case ControlReply::Acknowledge:
            // A zero-byte read on ep0 completes a request that has no data stage.
            return ::read(fd, &unused, 0) == 0;
        case ControlReply::Stall:
            // Endpoint 0 stalls a request when it is answered against its direction.
            if (packet.IsDeviceToHost()) {
                [[maybe_unused]] const ssize_t n = ::read(fd, &unused, 0);
            } else {
                [[maybe_unused]] const ssize_t n = ::write(fd, &unused, 0);
            }
            // A stall counts as answered whatever the read or write returned.
            return true;
    }
    // Only reached for a reply value outside the enum.
    return false;
}

}  // namespace kestrix::gadget
