#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/preparation_flows.h"
#include "platform/sim/world/world.h"
#include "sim_fixture.h"

// The preparation flows on the simulated host: a world with readers, a scratch working
// directory holding DEVICE.TXT and the firmware files, and the dialog started as a person
// starts it.
namespace kestrix::app::testing {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* RomCodeName = "FW01.BIN";
inline constexpr const char* AddressName = "FW01.adr";
inline constexpr const char* BmpMapName = "MAP.BIN";

// The date of the worked serial example: SERIAL.TXT 0x0 0x12 0x34 gives 0A970F120034.
inline constexpr const char* ExampleDate = "2009-07-15";

// One reader with this hardware code on a machine running `os`.
inline Json OneReaderWorld(const std::string& hardwareCode, const std::string& os = "winxp",
                           const Json& reader = Json::object()) {
    Json device = {{"hardwareCode", hardwareCode}};
    device.update(reader);
    return {{"os", os}, {"date", ExampleDate}, {"drives", {"C"}}, {"devices", {device}}};
}

// DEVICE.TXT naming the ROM code file, accepting the default reader's inquiry identity, with
// further lines as given.
inline std::string DeviceTxt(const std::string& extraLines = "") {
    return std::string("FA_Inquiry_Product = \"USB Reader\";\n") + "ISP_ROMCODE = \"" +
           RomCodeName + "\";\n" + extraLines;
}

// An image of `size` bytes with its kind and format bytes and a pattern after them.
inline Bytes MakeImage(std::uint8_t kind, std::uint8_t format, std::size_t size,
                       std::uint8_t seed = 3) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
    if (size > 0) bytes[0] = kind;
    if (size > 1) bytes[1] = format;
    return bytes;
}

// The string address file: little-endian 32-bit words.
inline Bytes AddressWords(const std::vector<std::uint32_t>& words) {
    Bytes bytes;
    for (const std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    return bytes;
}

inline std::string HexText(const Bytes& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

inline std::string Separator() {
    return std::string(56, '=');
}

inline std::string IspBannerLog() {
    return Separator() + "\n==  Internal System Program Ver1.60             \n" + Separator();
}

inline std::string VerifyBannerLog() {
    return Separator() + "\n==  Verify Firmware Program Ver1.60             \n" + Separator();
}

class FlowFixture {
  public:
    FlowFixture(const Json& world, const std::string& deviceTxt) : sim(world.dump(), deviceTxt) {
        started = sim.dialog->OnInitDialog();
        EXPECT_TRUE(started);
        sim.window.ClearEvents();
    }

    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream(sim.workDir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(sim.workDir / name, std::ios::binary) << text;
    }
    [[nodiscard]] std::string Read(const std::string& name) const {
        std::ifstream file(sim.workDir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] bool Exists(const std::string& name) const {
        return std::filesystem::exists(sim.workDir / name);
    }

    [[nodiscard]] System& Sys() { return *sim.system; }
    [[nodiscard]] const std::string& Log() { return sim.system->app.statusLog; }

    // The message boxes since start-up, each as its text; every one must be an error box with
    // the application title.
    [[nodiscard]] std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const platform::WindowEvent& event : sim.window.Events()) {
            if (event.kind != platform::WindowEvent::Kind::MessageBox) continue;
            EXPECT_EQ(event.icon, platform::MessageIcon::Error) << event.text;
            EXPECT_EQ(event.caption, core::ApplicationTitle) << event.text;
            boxes.push_back(event.text);
        }
        return boxes;
    }

    [[nodiscard]] std::uint32_t Calls(reader::Command command, std::size_t reader = 0) const {
        return sim.simHost->ReaderState(reader).calls[static_cast<std::size_t>(command)];
    }
    [[nodiscard]] Bytes Flash(std::size_t reader = 0) const {
        return sim.simHost->ReaderState(reader).firmware;
    }

    SimFixture sim;
    bool started = false;
};

}  // namespace kestrix::app::testing
