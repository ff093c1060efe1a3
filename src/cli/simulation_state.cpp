/*
 * Turns the simulated host into JSON for the --state dump. SimulationToJson walks the readers by
 * index and asks the host for each one's identity and state. ReaderToJson flattens those into one
 * object, placed beside the host's resource and request counts.
 */
#include "cli/simulation_state.h"

#include <string>

#include "image/sha256_hex.h"
#include "reader/hex_text.h"

namespace kestrix::cli {

namespace {

using nlohmann::json;

// A length that was never set is written as JSON null rather than 0, so an unprogrammed flash
// stays distinct from a zero-length programming.
json OptionalLength(const std::optional<std::size_t>& length) {
    return length ? json(*length) : json(nullptr);
}

json ReaderToJson(std::size_t index, const reader::Reader& identity,
                  const reader::ReaderModel::State& state) {
    json calls = json::object();
    // Only commands called at least once get a key, named by CommandName, so an untouched reader
    // has an empty calls object.
    for (std::size_t c = 0; c < reader::CommandCount; ++c) {
        if (state.calls[c] != 0)
            calls[std::string(reader::CommandName(static_cast<reader::Command>(c)))] =
                state.calls[c];
    }
    // Flags become words: inIsp gives "isp" or "normal", and msInIsp gives "isp" or "main". Each
    // flash is reported by its size and a SHA-256 of all its bytes rather than by the bytes
    // themselves.
    return {
        {"index", index},
        {"serial", identity.serial},
        {"vid", identity.vid},
        {"pid", identity.pid},
        {"manufacturer", identity.manufacturer},
        {"product", identity.product},
        {"inquiryVendor", identity.inquiryVendor},
        {"inquiryProduct", identity.inquiryProduct},
        {"inquiryRevision", identity.inquiryRevision},
        {"slots", std::string(identity.slots.begin(), identity.slots.end())},
        {"mode", state.inIsp ? "isp" : "normal"},
        {"msMode", state.msInIsp ? "isp" : "main"},
        {"ispStatus", reader::FormatHexByte(state.status)},
        {"programmedLength", OptionalLength(state.programmedLength)},
        {"firmwareLength", state.firmware.size()},
        {"firmwareSha256", image::Sha256Hex(state.firmware)},
        {"msProgrammedLength", OptionalLength(state.msProgrammedLength)},
        {"msFirmwareLength", state.msFirmware.size()},
        {"msFirmwareSha256", image::Sha256Hex(state.msFirmware)},
        {"programWrites", state.programWrites},
        {"verifyWrites", state.verifyWrites},
        {"controlBlocks", state.controlBlocks},
        {"calls", calls},
    };
}

}  // namespace

json SimulationToJson(const sim::SimHost& host) {
    json readers = json::array();
    for (std::size_t i = 0; i < host.ReaderCount(); ++i)
        readers.push_back(ReaderToJson(i, host.ReaderIdentity(i), host.ReaderState(i)));
    return {
        {"readers", readers},
        {"openHandles", host.OpenHandleCount()},
        {"openRegistryKeys", host.OpenRegistryKeyCount()},
        {"loadedLibraries", host.LoadedLibraryCount()},
        {"sleeps", host.SleepCount()},
        {"rejections", host.Rejections()},
    };
}

}  // namespace kestrix::cli
