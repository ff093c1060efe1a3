/*
 * Implements the tracing wrapper. Each override forwards to the wrapped kernel, registry or
 * modules object, builds a Record headed by the call's name, fills in arguments and results, and
 * writes it through writer_. Most calls are written after forwarding, so the line can hold the
 * result; Sleep writes before waiting, and SendASPI32Command decodes its block before sending.
 * openKeys_ maps each registry handle opened here to its sub key text, so later query and close
 * lines can name the key. keysMutex_ guards that map, separately from the writer's own lock.
 */
#include "trace/tracing_host.h"

#include <algorithm>

#include "platform/aspi_layout.h"
#include "trace/request_decoding.h"

namespace kestrix::trace {

namespace {

// Record is an ordered_json, which keeps fields in insertion order, so putting "call" in first
// keeps it first on every line.
Record Call(const char* name) {
    Record record;
    record["call"] = name;
    return record;
}

// The drive letters a GetLogicalDrives mask names, "CDE".
std::string DriveLetters(std::uint32_t mask) {
    // Bit 0 is A and bit 25 is Z; bits above 25 are ignored. For example, mask 0x1C sets bits 2, 3
    // and 4, which gives "CDE".
    std::string letters;
    for (unsigned i = 0; i < 26; ++i) {
        if ((mask >> i) & 1u) letters.push_back(static_cast<char>('A' + i));
    }
    return letters;
}

}  // namespace

// Only references are kept, and the writer writes straight to out, so nothing here owns the
// wrapped objects or the stream.
TracingHost::TracingHost(platform::Kernel& kernel, platform::Registry& registry,
                         platform::Modules& modules, std::ostream& out)
    : kernel_(kernel), registry_(registry), modules_(modules), writer_(out) {}

// Kernel ------------------------------------------------------------------------------------

std::uint32_t TracingHost::GetVersion() {
    const std::uint32_t version = kernel_.GetVersion();
    Record record = Call("GetVersion");
    record["result"] = HexNumber(version);
    writer_.Write(record);
    return version;
}

platform::Handle TracingHost::CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                          std::uint32_t shareMode,
                                          std::uint32_t creationDisposition,
                                          std::uint32_t flagsAndAttributes) {
    // The call is forwarded before the line is built, so the returned handle can appear in it as
    // hex text.
    const platform::Handle handle = kernel_.CreateFileA(path, desiredAccess, shareMode,
                                                        creationDisposition, flagsAndAttributes);
    Record record = Call("CreateFileA");
    record["path"] = std::string(path);
    record["access"] = HexNumber(desiredAccess);
    record["share"] = HexNumber(shareMode);
    record["disposition"] = creationDisposition;
    record["flags"] = HexNumber(flagsAndAttributes);
    record["result"] = HexNumber(handle);
    writer_.Write(record);
    return handle;
}

bool TracingHost::DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                                  std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    // Input and output may be one buffer: the request is read before the call answers into it.
    const std::optional<Record> request = DecodeIoControlRequest(ioControlCode, input);
    const bool result =
        kernel_.DeviceIoControl(device, ioControlCode, input, output, bytesReturned);
    Record record = Call("DeviceIoControl");
    record["handle"] = HexNumber(device);
    record["code"] = HexNumber(ioControlCode);
    // These are the sizes of the buffers passed in; the count of bytes actually produced is
    // recorded separately as bytesReturned.
    record["inputLength"] = input.size();
    record["outputLength"] = output.size();
    record["result"] = result;
    record["bytesReturned"] = bytesReturned;
    // A decoded request is attached even when the call failed. The answer is decoded only on
    // success, because only then is the output taken to hold one.
    if (request) record["request"] = *request;
    if (result) {
        if (const auto answer = DecodeIoControlAnswer(ioControlCode, output))
            record["answer"] = *answer;
    }
    writer_.Write(record);
    return result;
}

bool TracingHost::CloseHandle(platform::Handle handle) {
    const bool result = kernel_.CloseHandle(handle);
    Record record = Call("CloseHandle");
    record["handle"] = HexNumber(handle);
    record["result"] = result;
    writer_.Write(record);
    return result;
}

// Hosts without a limit are asked without a trace line, so traces of them stay as they were.
std::optional<std::uint32_t> TracingHost::MaxTransferLength(platform::Handle device) {
    const std::optional<std::uint32_t> limit = kernel_.MaxTransferLength(device);
    // Only a host that reports a limit produces a line, so nothing is written when the limit is
    // empty.
    if (limit) {
        Record record = Call("MaxTransferLength");
        record["handle"] = HexNumber(device);
        record["result"] = *limit;
        writer_.Write(record);
    }
    return limit;
}

// Likewise for hosts that do not tell which physical device a drive belongs to.
std::optional<std::string> TracingHost::DeviceContainer(platform::Handle device) {
    std::optional<std::string> container = kernel_.DeviceContainer(device);
    if (container) {
        Record record = Call("DeviceContainer");
        record["handle"] = HexNumber(device);
        record["result"] = *container;
        writer_.Write(record);
    }
    return container;
}

std::uint32_t TracingHost::GetLogicalDrives() {
    // The mask is logged twice, as raw hex text and as the drive letters it names.
    const std::uint32_t mask = kernel_.GetLogicalDrives();
    Record record = Call("GetLogicalDrives");
    record["result"] = HexNumber(mask);
    record["drives"] = DriveLetters(mask);
    writer_.Write(record);
    return mask;
}

void TracingHost::Sleep(std::uint32_t milliseconds) {
    // The line is written before the wait starts, so it shows up in the trace before the sleep has
    // ended.
    Record record = Call("Sleep");
    record["milliseconds"] = milliseconds;
    writer_.Write(record);
    kernel_.Sleep(milliseconds);
}

// Registry ----------------------------------------------------------------------------------

std::string TracingHost::KeyText(platform::RegKey key) const {
    // A handle never opened through this host, such as a root key, or one already closed, yields
    // empty text.
    std::lock_guard lock(keysMutex_);
    const auto found = openKeys_.find(key);
    return found == openKeys_.end() ? std::string() : found->second;
}

std::int32_t TracingHost::RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                                        std::uint32_t desiredAccess, platform::RegKey& result) {
    const std::int32_t status = registry_.RegOpenKeyExA(root, subKey, desiredAccess, result);
    // Only a successful open is remembered, under the handle it returned; only the sub key text is
    // kept, without its root, and a reused handle value replaces the older entry.
    if (status == platform::ErrorSuccess) {
        std::lock_guard lock(keysMutex_);
        openKeys_[result] = std::string(subKey);
    }
    Record record = Call("RegOpenKeyExA");
    record["root"] = HexNumber(root);
    record["key"] = std::string(subKey);
    record["access"] = HexNumber(desiredAccess);
    record["result"] = status;
    if (status == platform::ErrorSuccess) record["handle"] = HexNumber(result);
    writer_.Write(record);
    return status;
}

std::int32_t TracingHost::RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                           std::span<std::uint8_t> data,
                                           std::uint32_t& dataLength) {
    const std::int32_t status = registry_.RegQueryValueExA(key, valueName, data, dataLength);
    Record record = Call("RegQueryValueExA");
    record["handle"] = HexNumber(key);
    record["key"] = KeyText(key);
    record["value"] = std::string(valueName);
    record["bufferLength"] = data.size();
    record["result"] = status;
    // The data is shown only on success or more-data. Because dataLength can exceed the buffer,
    // the dump is clamped to the buffer size: 300 needed against a 256-byte buffer shows 256
    // bytes.
    if (status == platform::ErrorSuccess || status == platform::ErrorMoreData) {
        record["dataLength"] = dataLength;
        record["data"] = HexBytes(data.first(std::min<std::size_t>(dataLength, data.size())));
    }
    writer_.Write(record);
    return status;
}

std::int32_t TracingHost::RegCloseKey(platform::RegKey key) {
    // The key text is read before the close and the erase, so the line can still name the key; the
    // entry is erased whatever status the close returns.
    const std::string text = KeyText(key);
    const std::int32_t status = registry_.RegCloseKey(key);
    {
        std::lock_guard lock(keysMutex_);
        openKeys_.erase(key);
    }
    Record record = Call("RegCloseKey");
    record["handle"] = HexNumber(key);
    record["key"] = text;
    record["result"] = status;
    writer_.Write(record);
    return status;
}

// Modules -----------------------------------------------------------------------------------

platform::ModuleHandle TracingHost::LoadLibraryA(std::string_view name) {
    const platform::ModuleHandle module = modules_.LoadLibraryA(name);
    Record record = Call("LoadLibraryA");
    record["name"] = std::string(name);
    record["result"] = HexNumber(module);
    writer_.Write(record);
    return module;
}

platform::ProcAddress TracingHost::GetProcAddress(platform::ModuleHandle module,
                                                  std::string_view name) {
    const platform::ProcAddress entry = modules_.GetProcAddress(module, name);
    Record record = Call("GetProcAddress");
    record["module"] = HexNumber(module);
    record["name"] = std::string(name);
    record["result"] = HexNumber(entry);
    writer_.Write(record);
    return entry;
}

bool TracingHost::FreeLibrary(platform::ModuleHandle module) {
    const bool result = modules_.FreeLibrary(module);
    Record record = Call("FreeLibrary");
    record["module"] = HexNumber(module);
    record["result"] = result;
    writer_.Write(record);
    return result;
}

std::uint32_t TracingHost::CallGetAspi32SupportInfo(platform::ProcAddress entry) {
    // The adapter count and status are unpacked from the info word by the ASPI layout helpers, and
    // logged beside the raw hex value.
    const std::uint32_t info = modules_.CallGetAspi32SupportInfo(entry);
    Record record = Call("GetASPI32SupportInfo");
    record["entry"] = HexNumber(entry);
    record["result"] = HexNumber(info);
    record["adapters"] = platform::aspi::SupportAdapterCount(info);
    record["status"] = platform::aspi::SupportStatus(info);
    writer_.Write(record);
    return info;
}

std::uint32_t TracingHost::CallSendAspi32Command(platform::ProcAddress entry,
                                                 std::span<std::uint8_t> requestBlock,
                                                 platform::AspiPostRoutine postRoutine) {
    // The block belongs to the request once it is sent (its completion may free it), so it is
    // read before.
    Record record = Call("SendASPI32Command");
    record["entry"] = HexNumber(entry);
    // update merges the decoded fields into the top level of this record, unlike DeviceIoControl,
    // which nests its request under "request".
    if (auto request = DecodeAspiRequest(requestBlock)) record.update(*request);
    const std::uint32_t status =
        modules_.CallSendAspi32Command(entry, requestBlock, std::move(postRoutine));
    // This is the status returned when the command is sent; any later completion through
    // postRoutine is not traced here.
    record["result"] = status;
    writer_.Write(record);
    return status;
}

}  // namespace kestrix::trace
