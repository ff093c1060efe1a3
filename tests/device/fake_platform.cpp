/*
 * Fake kernel and registry for the device tests. Each call is logged first: creates, ios and
 * closed for the kernel; openedKeys, accesses and queries for the registry. It is then answered
 * only from maps the test fills in. The kernel keeps the handles opened and not yet closed in
 * opened_. The registry hands out rising key numbers from next_ and maps each one to its key text
 * in handles_.
 */
#include "fake_platform.h"

#include <algorithm>

#include "core/byte_order.h"

namespace kestrix::device_test {

// Returns a copy, so later opens and closes do not change a list a test already holds.
std::vector<platform::Handle> FakeKernel::OpenHandles() const {
    return opened_;
}

// A path missing from openable gives InvalidHandleValue and is never counted as open. Opening the
// same path twice lists its handle twice.
platform::Handle FakeKernel::CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                         std::uint32_t shareMode, std::uint32_t creationDisposition,
                                         std::uint32_t flagsAndAttributes) {
    creates.push_back(
        {std::string(path), desiredAccess, shareMode, creationDisposition, flagsAndAttributes});
    const auto it = openable.find(std::string(path));
    if (it == openable.end()) return platform::InvalidHandleValue;
    opened_.push_back(it->second);
    return it->second;
}

// The call is logged before the handler runs. A missing or refusing handler leaves bytesReturned
// at 0 and returns false. On success bytesReturned is answeredBytes, whatever the handler actually
// wrote.
bool FakeKernel::DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                                 std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    IoCall call{device, ioControlCode, {input.begin(), input.end()}, output.size()};
    ios.push_back(call);
    bytesReturned = 0;
    if (!onIo || !onIo(call, output)) return false;
    bytesReturned = answeredBytes;
    return true;
}

// Every close is logged, even of unknown handles. It removes one occurrence, so a second close of
// a handle opened once returns false.
bool FakeKernel::CloseHandle(platform::Handle handle) {
    closed.push_back(handle);
    const auto it = std::find(opened_.begin(), opened_.end(), handle);
    if (it == opened_.end()) return false;
    opened_.erase(it);
    return true;
}

// Only subkeys under HkeyLocalMachine that appear in values open. Failed requests are logged too.
// Key numbers start at 0x100 and are never reused.
std::int32_t FakeRegistry::RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                                         std::uint32_t desiredAccess, platform::RegKey& result) {
    openedKeys.emplace_back(subKey);
    accesses.push_back(desiredAccess);
    if (root != platform::HkeyLocalMachine || !values.contains(std::string(subKey)))
        return platform::ErrorFileNotFound;
    result = next_++;
    handles_[result] = std::string(subKey);
    ++openKeys;
    return platform::ErrorSuccess;
}

// Only CurrentDriveLetterAssignment exists. The length counts the terminating zero, so "E" needs 2
// bytes. When the buffer is too short, ErrorMoreData comes back with dataLength already set to the
// size needed.
std::int32_t FakeRegistry::RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                            std::span<std::uint8_t> data,
                                            std::uint32_t& dataLength) {
    ++queries;
    const auto it = handles_.find(key);
    if (it == handles_.end()) return platform::ErrorInvalidHandle;
    if (valueName != "CurrentDriveLetterAssignment") return platform::ErrorFileNotFound;
    const std::string& value = values[it->second];
    dataLength = static_cast<std::uint32_t>(value.size() + 1);
    if (dataLength > data.size()) return platform::ErrorMoreData;
    std::copy(value.begin(), value.end(), data.begin());
    data[value.size()] = 0;
    return platform::ErrorSuccess;
}

// An unknown or already closed key returns ErrorInvalidHandle and leaves openKeys unchanged.
std::int32_t FakeRegistry::RegCloseKey(platform::RegKey key) {
    if (handles_.erase(key) == 0) return platform::ErrorInvalidHandle;
    --openKeys;
    return platform::ErrorSuccess;
}

// Delegates to core::GetLe32 on the request's recorded input bytes.
std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return core::GetLe32(bytes, offset);
}

}  // namespace kestrix::device_test
