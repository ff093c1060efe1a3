/*
 * Answers registry calls from the world's published values. Opening a key under HKEY_LOCAL_MACHINE
 * hands out a fresh handle mapped to the key's upper-case path. Querying reads a string value at
 * that path, and closing drops the handle. Each call holds mutex_.
 */
#include "platform/sim/sim_host.h"

#include <string>

#include "platform/sim/upper_case.h"

namespace kestrix::sim {

// Registry ----------------------------------------------------------------------------------

std::int32_t SimHost::RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                                    std::uint32_t /*desiredAccess*/, platform::RegKey& result) {
    std::lock_guard lock(mutex_);
    // Cleared first, so a failed open leaves a null handle.
    result = 0;
    if (root != platform::HkeyLocalMachine) return platform::ErrorFileNotFound;
    const std::string wanted = Upper(subKey);
    // A key exists when values are published under it or under a key below it.
    const auto it = registry_.lower_bound(wanted);
    const bool exists = it != registry_.end() &&
                        (it->first == wanted ||
                         (it->first.starts_with(wanted) && it->first.size() > wanted.size() &&
                          it->first[wanted.size()] == '\\'));
    // An empty subkey opens the root itself, even with nothing published.
    if (!exists && !wanted.empty()) return platform::ErrorFileNotFound;
    result = nextKey_;
    // Handles step by 4, and this counter only grows.
    nextKey_ += 4;
    openKeys_.emplace(result, wanted);
    return platform::ErrorSuccess;
}

std::int32_t SimHost::RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                       std::span<std::uint8_t> data, std::uint32_t& dataLength) {
    std::lock_guard lock(mutex_);
    dataLength = 0;
    const auto open = openKeys_.find(key);
    if (open == openKeys_.end()) return platform::ErrorInvalidHandle;
    const auto values = registry_.find(open->second);
    if (values == registry_.end()) return platform::ErrorFileNotFound;
    // Only values published on exactly this path are found, looked up by upper-cased name. A key
    // that exists only through deeper keys has no values.
    const auto value = values->second.find(Upper(valueName));
    if (value == values->second.end()) return platform::ErrorFileNotFound;
    // A string value, with its terminating zero. What does not fit the buffer is cut off.
    std::string bytes = value->second;
    bytes.push_back('\0');
    // dataLength always gives the full size including the terminator. "ABC" gives 4; with a 2-byte
    // buffer only "AB" is copied and ErrorMoreData is returned.
    dataLength = static_cast<std::uint32_t>(bytes.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), data.size()), data.begin());
    return bytes.size() > data.size() ? platform::ErrorMoreData : platform::ErrorSuccess;
}

std::int32_t SimHost::RegCloseKey(platform::RegKey key) {
    std::lock_guard lock(mutex_);
    // Closing the same handle twice gives ErrorInvalidHandle the second time.
    return openKeys_.erase(key) != 0 ? platform::ErrorSuccess : platform::ErrorInvalidHandle;
}

}  // namespace kestrix::sim
