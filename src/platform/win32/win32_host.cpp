/*
 * Wraps the real Win32 calls behind the platform's kernel, registry, modules and clock interfaces
 * for a 32-bit build, passing every handle, module, entry point and key as a plain 32-bit value. A
 * host can hide all drive letters but a chosen set, and it explains a refused drive open once per
 * letter through the diagnostics sink. ASPI commands run in a host-owned copy of the request block
 * that is registered in `waiting_` before the library sees it. The copy reaches the caller either
 * when `CallSendAspi32Command` returns or later through `OnAspiPosted` and `OnPosted`.
 */
#include "platform/win32/win32_host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrix::win32_host {

// `ValueOf` and `PointerOf` truncate pointers to 32 bits, so a wider build would lose address
// bits; this stops such a build at compile time.
static_assert(sizeof(void*) == 4,
              "the Win32 host passes handles, entry points and addresses as 32-bit values");

namespace {

using GetSupportInfoEntry = DWORD(__cdecl*)();
using SendCommandEntry = DWORD(__cdecl*)(void* requestBlock);

// The post routine ASPI calls with the block's address (the PostedBlock's, see there).
extern "C" void __cdecl OnAspiPosted(void* requestBlock) {
    // The cast holds because `block` is the first member of `PostedBlock`, so the address ASPI
    // passes back is the `PostedBlock`'s own.
    auto* posted = static_cast<Win32Host::PostedBlock*>(requestBlock);
    posted->host->OnPosted(posted);
}

template <typename T>
[[nodiscard]] std::uint32_t ValueOf(T pointer) {
    // Pointer to 32-bit value; `PointerOf` below is the exact inverse, and together they carry
    // handles through the platform types.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <typename T>
[[nodiscard]] T PointerOf(std::uint32_t value) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
}

// The letter of a drive path ("\\.\E:"); nothing for another device's path.
[[nodiscard]] std::optional<char> DriveLetterOf(std::string_view path) {
    constexpr std::string_view Prefix = "\\\\.\\";
    // Only a path of exactly six characters is a drive path: the four-character prefix, one letter
    // and a colon; "\\.\e:" gives 'E', while a longer device name fails the size test.
    if (path.size() != Prefix.size() + 2 || path.substr(0, Prefix.size()) != Prefix ||
        path.back() != ':')
        return std::nullopt;
    const char letter = path[Prefix.size()];
    // Lower case is folded so that `presented_` and `explained_` see one letter per drive.
    if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z') return letter;
    return std::nullopt;
}

// The caller's block names no routine: it travels beside the block.
void ClearPostRoutine(std::span<std::uint8_t> block) {
    // The bound on `block.size()` keeps a caller block shorter than the full layout from being
    // written past its end.
    for (std::size_t i = 0; i < 4 && platform::aspi::PostRoutineOffset + i < block.size(); ++i)
        block[platform::aspi::PostRoutineOffset + i] = 0;
}

}  // namespace

bool IsLaterWindows(std::uint32_t version) {
    // With the high bit set the value is of the 9x family, which never counts as later; otherwise
    // the low byte is the major version.
    const bool family9x = (version & 0x80000000u) != 0;
    return !family9x && (version & 0xFFu) >= 6;
}

std::uint32_t ReportedVersion(std::uint32_t version, LaterWindows laterWindows) {
    // Example: with `AsWindowsXp`, a later system's 0x12340006 keeps its upper half and reports
    // 0x12340105; with `Refused`, or on an older system, the value passes through unchanged.
    if (laterWindows != LaterWindows::AsWindowsXp || !IsLaterWindows(version)) return version;
    // XP's major and minor version with the system's own build number.
    return (version & 0xFFFF0000u) | 0x0105u;
}

std::string AccessDeniedText(char letter) {
    return std::string(1, letter) +
           ": the system denied access to the drive. Sending commands to a card reader needs "
           "an administrator's rights on Windows 2000 and later: start the program with "
           "\"Run as administrator\" (or log on as an administrator on Windows 2000 and XP).\n";
}

Win32Host::Win32Host(LaterWindows laterWindows, DiagnosticsSink diagnostics)
    : laterWindows_(laterWindows), diagnostics_(std::move(diagnostics)) {}

Win32Host::~Win32Host() = default;

// Kernel ------------------------------------------------------------------------------------

std::uint32_t Win32Host::GetVersion() {
    return ReportedVersion(::GetVersion(), laterWindows_);
}

bool Win32Host::Presented(char letter) const {
    // With no set chosen, every letter is presented.
    return !presented_ || presented_->contains(letter);
}

platform::Handle Win32Host::CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                        std::uint32_t shareMode, std::uint32_t creationDisposition,
                                        std::uint32_t flagsAndAttributes) {
    const std::optional<char> letter = DriveLetterOf(path);
    // A hidden drive fails as if it did not exist, so the logic cannot reach a reader it was not
    // given.
    if (letter && !Presented(*letter)) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return platform::InvalidHandleValue;
    }
    const std::string name(path);
    const HANDLE handle = ::CreateFileA(name.c_str(), desiredAccess, shareMode, nullptr,
                                        creationDisposition, flagsAndAttributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The text goes out only for drive paths and only the first time a letter is refused,
        // since `insert` reports false for a letter already explained.
        if (letter && ::GetLastError() == ERROR_ACCESS_DENIED && diagnostics_ &&
            explained_.insert(*letter).second)
            diagnostics_(AccessDeniedText(*letter));
        return platform::InvalidHandleValue;
    }
    return ValueOf(handle);
}

bool Win32Host::DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                                std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                std::uint32_t& bytesReturned) {
    // On the Win32 call, the input pointer is not const, hence the cast below; `bytesReturned`
    // receives the system's count even when the call fails.
    DWORD returned = 0;
    // The system reads all of the input before it writes the output, so one buffer may be both.
    const BOOL done =
        ::DeviceIoControl(PointerOf<HANDLE>(device), ioControlCode,
                          const_cast<std::uint8_t*>(input.data()), static_cast<DWORD>(input.size()),
                          output.data(), static_cast<DWORD>(output.size()), &returned, nullptr);
    bytesReturned = returned;
    return done != FALSE;
}

bool Win32Host::CloseHandle(platform::Handle handle) {
    return ::CloseHandle(PointerOf<HANDLE>(handle)) != FALSE;
}

std::uint32_t Win32Host::GetLogicalDrives() {
    std::uint32_t drives = ::GetLogicalDrives();
    // Bit n of the mask is drive 'A'+n; presenting only {'E'} leaves at most bit 4 set.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (!Presented(letter)) drives &= ~(1u << (letter - 'A'));
    return drives;
}

void Win32Host::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

// Registry ----------------------------------------------------------------------------------

std::int32_t Win32Host::RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                                      std::uint32_t /*desiredAccess*/, platform::RegKey& result) {
    // Opened for reading whatever was asked: nothing here writes, and Windows 2000 and later
    // refuse every access to HKEY_LOCAL_MACHINE to a user who is not an administrator.
    const std::string name(subKey);
    HKEY key = nullptr;
    // `KEY_READ` replaces `desiredAccess`, so a non-administrator can still read
    // HKEY_LOCAL_MACHINE.
    const LONG status = ::RegOpenKeyExA(PointerOf<HKEY>(root), name.c_str(), 0, KEY_READ, &key);
    // A failed open leaves 0 rather than whatever the system wrote into `key`.
    result = status == ERROR_SUCCESS ? ValueOf(key) : 0;
    return status;
}

std::int32_t Win32Host::RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                         std::span<std::uint8_t> data, std::uint32_t& dataLength) {
    const std::string name(valueName);
    // The length goes in as the buffer's capacity and comes back as the system's count, which is
    // copied out whatever the status.
    DWORD length = static_cast<DWORD>(data.size());
    const LONG status = ::RegQueryValueExA(PointerOf<HKEY>(key), name.c_str(), nullptr, nullptr,
                                           data.data(), &length);
    dataLength = length;
    return status;
}

std::int32_t Win32Host::RegCloseKey(platform::RegKey key) {
    return ::RegCloseKey(PointerOf<HKEY>(key));
}

// Modules -----------------------------------------------------------------------------------

platform::ModuleHandle Win32Host::LoadLibraryA(std::string_view name) {
    const std::string file(name);
    // A failed load yields 0, the value of a null module handle.
    return ValueOf(::LoadLibraryA(file.c_str()));
}

platform::ProcAddress Win32Host::GetProcAddress(platform::ModuleHandle module,
                                                std::string_view name) {
    const std::string entry(name);
    return ValueOf(::GetProcAddress(PointerOf<HMODULE>(module), entry.c_str()));
}

bool Win32Host::FreeLibrary(platform::ModuleHandle module) {
    return ::FreeLibrary(PointerOf<HMODULE>(module)) != FALSE;
}

std::uint32_t Win32Host::CallGetAspi32SupportInfo(platform::ProcAddress entry) {
    return PointerOf<GetSupportInfoEntry>(entry)();
}

std::uint32_t Win32Host::CallSendAspi32Command(platform::ProcAddress entry,
                                               std::span<std::uint8_t> requestBlock,
                                               platform::AspiPostRoutine postRoutine) {
    namespace layout = platform::aspi;
    // The copy's address must stay fixed until ASPI is done with it, so it lives on the heap and
    // is owned by its `waiting_` entry.
    auto posted = std::make_unique<PostedBlock>();
    posted->block.fill(0);
    posted->host = this;
    // Only as many bytes as both blocks hold are copied; the rest of the copy stays zero from the
    // fill above.
    const std::size_t size = std::min(requestBlock.size(), posted->block.size());
    std::copy_n(requestBlock.begin(), size, posted->block.begin());
    const bool posting = (posted->block[layout::FlagsOffset] & layout::FlagPosting) != 0;
    // Only a posting request gets a routine, always `OnAspiPosted`, never the caller's; it is
    // written least significant byte first.
    const std::uint32_t routine = posting ? ValueOf(&OnAspiPosted) : 0;
    for (std::size_t i = 0; i < 4; ++i)
        posted->block[layout::PostRoutineOffset + i] =
            static_cast<std::uint8_t>(routine >> (8 * i));

    PostedBlock* block = posted.get();
    {
        // Registered before the call: the library may finish the block on its own thread
        // before it returns.
        std::lock_guard lock(postedMutex_);
        waiting_.emplace(
            block, Waiting{std::move(posted), requestBlock.first(size), std::move(postRoutine)});
    }
    // If the library posts before returning, `OnPosted` has already removed the entry, and the
    // find below misses.
    const std::uint32_t status = PointerOf<SendCommandEntry>(entry)(block->block.data());
    // A pending posted request is finished later by `OnPosted`; the caller's block is untouched
    // until then.
    if (status == layout::StatusPending && posting) return status;

    // Finished at once (or refused): no post routine follows; the block is the answer.
    std::lock_guard lock(postedMutex_);
    const auto found = waiting_.find(block);
    if (found != waiting_.end()) {
        // On this path the caller's routine is never called: the copied block alone carries the
        // result.
        std::copy_n(block->block.begin(), size, requestBlock.begin());
        ClearPostRoutine(requestBlock);
        // Erasing destroys the copy, so ASPI must hold no further reference to it here.
        waiting_.erase(found);
    }
    return status;
}

void Win32Host::OnPosted(PostedBlock* posted) {
    Waiting finished;
    {
        std::lock_guard lock(postedMutex_);
        const auto found = waiting_.find(posted);
        // The block was already finished on the calling thread.
        if (found == waiting_.end()) return;
        finished = std::move(found->second);
        waiting_.erase(found);
    }
    // Copying and the caller's routine run outside the lock, so that routine can send another
    // command without blocking on `postedMutex_`; `finished` frees the copy when this method
    // returns.
    std::copy_n(finished.posted->block.begin(), finished.caller.size(), finished.caller.begin());
    ClearPostRoutine(finished.caller);
    if (finished.routine) finished.routine(finished.caller);
}

// Clock -------------------------------------------------------------------------------------

platform::LocalDate Win32Host::GetLocalDate() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // Only year, month and day are kept from the system's local time.
    return {now.wYear, now.wMonth, now.wDay};
}

// Console -----------------------------------------------------------------------------------

void StdoutConsole::WriteStdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing after each write shows the text at once rather than when the buffer fills.
    std::fflush(stdout);
}

}  // namespace kestrix::win32_host
