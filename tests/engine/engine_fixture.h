#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/byte_order.h"
#include "device/discovery.h"
#include "device/transport.h"
#include "engine/program_firmware.h"
#include "engine/verify_firmware.h"
#include "platform/aspi_layout.h"
#include "platform/host.h"
#include "platform/pass_through_layout.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"
#include "protocol/port_driver_request.h"
#include "protocol/self_driver_request.h"

namespace kestrix::engine_test {

using device::TransportKind;
using Json = nlohmann::json;

inline constexpr std::size_t ImageBufferSize = 65536;

// One row of the transport selection table: the machine it needs, the settings that choose
// it, the reader a run addresses and the progress steps of a programming run (0: none).
struct Variant {
    const char* name;
    const char* os;
    core::OsKind osKind;
    bool selfDriverSel;
    bool usePortDriverB;
    const char* driverFile;
    const char* worldDriver;  // empty: none
    bool aspi;
    TransportKind kind;
    std::uint32_t selected;
    std::array<int, 7> steps;
};

// The self driver serves the first reader only; every other row programs the second, so that
// a run that addresses the wrong reader shows.
inline const std::vector<Variant>& Variants() {
    using core::OsKind;
    static const std::vector<Variant> variants = {
        {"PassThroughXp",
         "winxp",
         OsKind::WinXP,
         false,
         false,
         "",
         "",
         false,
         TransportKind::PassThrough,
         1,
         {3, 2, 2, 2, 2, 4, 0}},
        {"PassThrough2k",
         "win2k",
         OsKind::Win2K,
         false,
         false,
         "",
         "",
         false,
         TransportKind::PassThrough,
         1,
         {3, 2, 2, 2, 2, 4, 0}},
        {"SelfDriver",
         "win2k",
         OsKind::Win2K,
         true,
         false,
         "HVBRDG.SYS",
         "HVBRDG",
         false,
         TransportKind::SelfDriver,
         0,
         {3, 2, 1, 2, 3, 1, 0}},
        {"PortDriverA98",
         "win98",
         OsKind::Win98,
         false,
         false,
         "QXDKPDRV.PDR",
         "QXDKPDRV",
         false,
         TransportKind::PortDriverA,
         1,
         {1, 1, 1, 1, 1, 1, 1}},
        {"PortDriverA98Zn",
         "win98",
         OsKind::Win98,
         false,
         false,
         "ZN_URDR.PDR",
         "ZN_URDR",
         false,
         TransportKind::PortDriverA,
         1,
         {1, 1, 1, 1, 1, 1, 1}},
        {"PortDriverAMe",
         "winme",
         OsKind::WinMe,
         true,
         false,
         "ZN_URDR.PDR",
         "ZN_URDR",
         false,
         TransportKind::PortDriverA,
         1,
         {1, 1, 1, 1, 1, 1, 1}},
        {"PortDriverB",
         "win98",
         OsKind::Win98,
         false,
         true,
         "QX20DISK.PDR",
         "QX20DISK",
         false,
         TransportKind::PortDriverB,
         1,
         {1, 1, 1, 1, 1, 1, 1}},
        {"Aspi",
         "winme",
         OsKind::WinMe,
         false,
         false,
         "",
         "",
         true,
         TransportKind::Aspi,
         1,
         {3, 2, 0, 0, 0, 1, 0}},
    };
    return variants;
}

inline const Variant& VariantOf(TransportKind kind) {
    for (const Variant& variant : Variants()) {
        if (variant.kind == kind) return variant;
    }
    return Variants().front();
}

inline std::string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

// A world with two readers for the row; `selectedReader` is merged into the reader a run
// addresses (its "faults" or "firmware").
inline Json WorldFor(const Variant& variant, const Json& selectedReader = Json::object()) {
    Json world = {
        {"os", variant.os}, {"drives", {"C"}}, {"devices", {Json::object(), Json::object()}}};
    if (*variant.worldDriver != '\0') world["drivers"] = {variant.worldDriver};
    if (variant.aspi) world["aspi"] = Json::object();
    world["devices"][variant.selected].update(selectedReader);
    return world;
}

// One WriteIspBlock request as the host received it.
struct IspBlock {
    std::uint8_t mode = 0;
    std::uint32_t length = 0;           // L as the request names it
    std::optional<std::uint8_t> units;  // P / 512, where a command block carries it
    std::size_t inputLength = 0;        // the DeviceIoControl buffers; 0 through ASPI
    std::size_t outputLength = 0;
    std::vector<std::uint8_t> data;  // the bytes that travel as the block
};

// Stands between the engine and the simulated host: forwards every call unchanged and notes
// the ISP commands and the waits in the order they happen, and the blocks as sent. Every
// request is read on the calling thread before the host completes it.
class CapturingHost : public platform::Kernel, public platform::Modules {
  public:
    explicit CapturingHost(sim::SimHost& sim) : sim_(sim) {}

    std::uint32_t GetVersion() override { return sim_.GetVersion(); }
    platform::Handle CreateFileA(std::string_view path, std::uint32_t access, std::uint32_t share,
                                 std::uint32_t disposition, std::uint32_t flags) override {
        return sim_.CreateFileA(path, access, share, disposition, flags);
    }
    bool DeviceIoControl(platform::Handle device, std::uint32_t code,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override {
        NoteIoControl(code, input, output.size());
        return sim_.DeviceIoControl(device, code, input, output, bytesReturned);
    }
    bool CloseHandle(platform::Handle handle) override { return sim_.CloseHandle(handle); }
    std::optional<std::uint32_t> MaxTransferLength(platform::Handle device) override {
        limitAsked.push_back(device);
        return maxTransfer;
    }
    std::uint32_t GetLogicalDrives() override { return sim_.GetLogicalDrives(); }
    void Sleep(std::uint32_t milliseconds) override {
        timeline.push_back("sleep " + std::to_string(milliseconds));
        sim_.Sleep(milliseconds);
    }

    platform::ModuleHandle LoadLibraryA(std::string_view name) override {
        return sim_.LoadLibraryA(name);
    }
    platform::ProcAddress GetProcAddress(platform::ModuleHandle module,
                                         std::string_view name) override {
        return sim_.GetProcAddress(module, name);
    }
    bool FreeLibrary(platform::ModuleHandle module) override {
        timeline.push_back("free");
        return sim_.FreeLibrary(module);
    }
    std::uint32_t CallGetAspi32SupportInfo(platform::ProcAddress entry) override {
        return sim_.CallGetAspi32SupportInfo(entry);
    }
    std::uint32_t CallSendAspi32Command(platform::ProcAddress entry, std::span<std::uint8_t> block,
                                        platform::AspiPostRoutine post) override {
        namespace aspi = platform::aspi;
        if (block.size() >= aspi::RequestBlockSize) {
            const std::uint32_t length = core::GetLe32(block, aspi::BufferLengthOffset);
            NoteCdb(block.subspan(aspi::CdbOffset, aspi::CdbCapacity), 0, 0,
                    Resolve(core::GetLe32(block, aspi::BufferAddressOffset), length));
        }
        return sim_.CallSendAspi32Command(entry, block, std::move(post));
    }

    // Forgets what discovery sent, so that only the run is compared.
    void Clear() {
        timeline.clear();
        blocks.clear();
    }

    // "jump", "status", "program", "verify", "sleep N" and "free" (a library unloaded), in
    // order.
    std::vector<std::string> timeline;
    std::vector<IspBlock> blocks;
    // What MaxTransferLength answers, like a host whose kernel limits one command; and the
    // handles it was asked for.
    std::optional<std::uint32_t> maxTransfer;
    std::vector<platform::Handle> limitAsked;

  private:
    std::vector<std::uint8_t> Resolve(std::uint32_t address, std::size_t length) const {
        const std::span<const std::uint8_t> bytes =
            sim_.Memory().ResolveForReading(address, length);
        return {bytes.begin(), bytes.end()};
    }

    void NoteCommand(int command, std::uint8_t mode) {
        static constexpr const char* Names[] = {"jump", "status"};
        timeline.push_back(command < 2 ? Names[command] : (mode == 0 ? "program" : "verify"));
    }

    // A vendor command block: 06 BF jump, 06 B0 status, 06 B1/B2 block (mode in byte 2).
    void NoteCdb(std::span<const std::uint8_t> cdb, std::size_t inputLength,
                 std::size_t outputLength, std::vector<std::uint8_t> data) {
        if (cdb[0] != 0x06) return;
        if (cdb[1] == 0xBF) return NoteCommand(0, 0);
        if (cdb[1] == 0xB0) return NoteCommand(1, 0);
        if (cdb[1] != 0xB1 && cdb[1] != 0xB2) return;
        NoteCommand(2, cdb[2]);
        blocks.push_back({.mode = cdb[2],
                          .length = core::GetLe16(cdb, 4),
                          .units = cdb[6],
                          .inputLength = inputLength,
                          .outputLength = outputLength,
                          .data = std::move(data)});
    }

    void NoteIoControl(std::uint32_t code, std::span<const std::uint8_t> in,
                       std::size_t outputLength) {
        namespace pt = platform::pass_through;
        namespace port = protocol::port_request;
        namespace self = protocol::self_driver;
        if (code == pt::IoctlScsiPassThrough && in.size() >= pt::HeaderSize) {
            const std::uint32_t transfer = core::GetLe32(in, pt::DataTransferLengthOffset);
            const auto data = in.size() >= 80 + transfer ? in.subspan(80, transfer) : in.first(0);
            NoteCdb(in.subspan(pt::CdbOffset, pt::CdbCapacity), in.size(), outputLength,
                    {data.begin(), data.end()});
        } else if (code == port::IoctlDialectA && in.size() == port::RequestSize) {
            const std::uint32_t function = core::GetLe32(in, port::FunctionOffset);
            const auto mode = static_cast<std::uint8_t>(core::GetLe32(in, port::AddressingOffset));
            if (function == protocol::port_driver_a::FunctionJumpToIsp) NoteCommand(0, 0);
            if (function == protocol::port_driver_a::FunctionGetIspStatus) NoteCommand(1, 0);
            if (function != protocol::port_driver_a::FunctionWriteIspBlock) return;
            NoteCommand(2, mode);
            const std::uint32_t length = core::GetLe32(in, port::ParameterOffset);
            blocks.push_back(
                {.mode = mode,
                 .length = length,
                 .inputLength = in.size(),
                 .outputLength = outputLength,
                 .data = Resolve(core::GetLe32(in, port::BufferAddressOffset), length)});
        } else if (code == port::IoctlDialectB && in.size() == port::CdbRequestSize) {
            NoteCdb(in.subspan(port::CdbOffset, port::CdbAreaSize), in.size(), outputLength,
                    Resolve(core::GetLe32(in, port::CdbBufferAddressOffset),
                            core::GetLe32(in, port::TransferLengthOffset)));
        } else if (in.size() == self::RequestSize) {
            if (code == self::IoctlJumpToIsp) NoteCommand(0, 0);
            if (code == self::IoctlGetIspStatus) NoteCommand(1, 0);
            if (code != self::IoctlWriteIspBlock) return;
            const auto mode = static_cast<std::uint8_t>(core::GetLe32(in, self::ModeOffset));
            const std::uint32_t length = core::GetLe32(in, self::LengthOffset);
            NoteCommand(2, mode);
            const auto data =
                in.subspan(self::DataOffset, std::min<std::size_t>(length, self::DataCapacity));
            blocks.push_back({.mode = mode,
                              .length = length,
                              .inputLength = in.size(),
                              .outputLength = outputLength,
                              .data = {data.begin(), data.end()}});
        }
    }

    sim::SimHost& sim_;
};

class NullConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

// A simulated machine with one row's settings, the report text, the counters and the image
// buffer of the application, on which the engine runs as the dialog's commands run it.
class EngineMachine {
  public:
    EngineMachine(const Variant& variant, const Json& world)
        : sim(Load(world)),
          capture(sim),
          host{capture, sim, capture, sim, console, window, sim.Memory()},
          context{host,
                  {.osKind = variant.osKind,
                   .selfDriverSel = variant.selfDriverSel,
                   .usePortDriverB = variant.usePortDriverB,
                   .driverFileName = variant.driverFile},
                  config,
                  *state},
          variant_(variant) {
        config.inquiryIdentityFa = Identity(reader::DefaultReaderInquiry);
        config.inquiryIdentityFb = config.inquiryIdentityFa;
    }

    // What the dialog does before a run: opens the row's driver, discovers, opens port driver
    // B once more (its discovery closes it) and selects the row's reader.
    [[nodiscard]] bool Discover() {
        if (device::NeedsDriver(variant_.kind) &&
            device::TransportFor(context).OpenDriver() != device::DriverOpening::Opened)
            return false;
        if (device::DiscoverDevices(context, false) != device::DiscoveryOutcome::Succeeded)
            return false;
        return Prepare();
    }

    // For machines whose discovery would fail: takes over the table a twin machine with the
    // row's usual world discovered, and selects as Discover does.
    [[nodiscard]] bool AdoptTableOfUsualWorld() {
        EngineMachine twin(variant_, WorldFor(variant_));
        if (!twin.Discover()) return false;
        state->table = twin.state->table;
        return Prepare();
    }

    [[nodiscard]] device::DeviceRecord& Selected() {
        return state->table.records[variant_.selected];
    }

    engine::EngineResult Program(std::uint32_t length) {
        engine::EngineContext run{context, statusLog, counters, std::span(image)};
        return engine::ProgramFirmware(run, length);
    }
    engine::EngineResult Verify(std::uint32_t length) {
        engine::EngineContext run{context, statusLog, counters, std::span(image)};
        return engine::VerifyFirmware(run, length);
    }

    // Forgets the window operations and requests so far.
    void ClearRecords() {
        window.ClearEvents();
        capture.Clear();
    }

    // Message boxes as "<icon>: <text>", icon "error" or "none".
    [[nodiscard]] std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const platform::WindowEvent& event : window.Events()) {
            if (event.kind != platform::WindowEvent::Kind::MessageBox) continue;
            EXPECT_EQ(event.caption, core::ApplicationTitle);
            boxes.push_back((event.icon == platform::MessageIcon::Error  ? "error: "
                             : event.icon == platform::MessageIcon::None ? "none: "
                                                                         : "information: ") +
                            event.text);
        }
        return boxes;
    }

    // The status dialog's life and the boxes, in order: "create", "show", "hide", "box".
    [[nodiscard]] std::vector<std::string> Frames() const {
        std::vector<std::string> frames;
        for (const platform::WindowEvent& event : window.Events()) {
            if (event.kind == platform::WindowEvent::Kind::MessageBox) frames.push_back("box");
            if (event.kind == platform::WindowEvent::Kind::Window &&
                event.dialog == platform::StatusDialogId)
                frames.emplace_back(event.op);
        }
        return frames;
    }

    // The progress operations: "range 0-15", "step N", "stepit P".
    [[nodiscard]] std::vector<std::string> Progress() const {
        std::vector<std::string> ops;
        for (const platform::WindowEvent& event : window.Events()) {
            if (event.kind != platform::WindowEvent::Kind::Progress) continue;
            if (event.op == "range")
                ops.push_back("range " + std::to_string(event.low) + "-" +
                              std::to_string(event.high));
            if (event.op == "step") ops.push_back("step " + std::to_string(event.step));
            if (event.op == "stepit") ops.push_back("stepit " + std::to_string(event.position));
        }
        return ops;
    }

    // The texts a status dialog control received, in order.
    [[nodiscard]] std::vector<std::string> StatusTexts(int control) const {
        std::vector<std::string> texts;
        for (const platform::WindowEvent& event : window.Events()) {
            if (event.kind == platform::WindowEvent::Kind::SetText &&
                event.dialog == platform::StatusDialogId && event.control == control)
                texts.push_back(event.text);
        }
        return texts;
    }

    // What a finished run leaves: no handle, no library and no refused request.
    void ExpectNothingHeld() const {
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_EQ(sim.LoadedLibraryCount(), 0u);
        EXPECT_EQ(sim.OpenRegistryKeyCount(), 0u);
        const std::vector<std::string> rejections = sim.Rejections();
        EXPECT_TRUE(rejections.empty()) << rejections.front();
    }

    sim::SimHost sim;
    CapturingHost capture;
    NullConsole console;
    platform::WindowModel window;
    platform::Host host;
    image::DeviceConfig config;
    std::unique_ptr<device::DeviceState> state = std::make_unique<device::DeviceState>();
    device::DeviceContext context;
    std::string statusLog;
    core::IspCounters counters;
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(ImageBufferSize);

  private:
    static sim::World Load(const Json& world) {
        sim::WorldLoadResult loaded = sim::ParseWorld(world.dump(), "engine-test.json");
        EXPECT_TRUE(loaded.world) << loaded.error;
        return loaded.world ? std::move(*loaded.world) : sim::World{};
    }

    static image::InquiryIdentity Identity(std::string_view text) {
        image::InquiryIdentity identity = image::BlankInquiryIdentity();
        std::copy_n(text.begin(), std::min(text.size(), identity.size()), identity.begin());
        return identity;
    }

    [[nodiscard]] bool Prepare() {
        if (variant_.kind == TransportKind::PortDriverB &&
            device::TransportFor(context).OpenDriver() != device::DriverOpening::Opened)
            return false;
        if (state->table.deviceCount <= variant_.selected) return false;
        state->table.selectedIndex = variant_.selected;
        return true;
    }

    const Variant& variant_;
};

}  // namespace kestrix::engine_test
