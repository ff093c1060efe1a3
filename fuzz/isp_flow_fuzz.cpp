// Arbitrary ROM code, string address, BmpMap, SERIAL.TXT and Memory Stick ROM contents, on a few
// kinds of reader, through two ISP runs and a verify on the simulated host, then a Memory Stick
// programming run and verify. Every input must end in the tool's
// own messages or a refusal; SERIAL.TXT is never left broken, and two successful runs never
// hand out the same serial number.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "core/hex_text.h"
#include "image/bmp_map_block.h"
#include "image/firmware_image.h"
#include "image/serial_counter.h"
#include "image/serial_file.h"
#include "platform/host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrix;

void Require(bool condition) {
    if (!condition) std::abort();
}

class SilentConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

constexpr const char* RomCodeName = "FW01.BIN";
constexpr const char* AddressName = "FW01.adr";
constexpr const char* BmpMapName = "MAP.BIN";
constexpr const char* MsRomName = "MS.BIN";
constexpr std::string_view MsWrittenLine = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
constexpr const char* SerialNumberLabel = "SERIAL NUMBER: ";

// One reader of each family the flows tell apart, and one the preparation does not know.
constexpr std::array<std::array<std::uint8_t, 3>, 8> HardwareCodes = {{
    {0x10, 0x01, 0x47},  // F1
    {0x10, 0x26, 0x43},  // F2
    {0x20, 0x02, 0x41},  // F3
    {0x20, 0x44, 0x41},  // F3
    {0x21, 0x01, 0x41},  // F4
    {0x20, 0x35, 0x41},  // no serial
    {0x23, 0x01, 0x41},  // kind 8
    {0x21, 0x53, 0x41},  // kind 9
}};

struct OsRow {
    const char* os;
    const char* driver;  // the driver file the row selects, empty for none
    bool selfDriver;
};

constexpr std::array<OsRow, 4> OsRows = {{
    {"winxp", "", false},
    {"win2k", "", false},
    {"win2k", "HVBRDG.SYS", true},
    {"win98", "QXDKPDRV.PDR", false},
}};

// The working directory of this process, removed with everything in it when the process ends.
class ScratchDir {
  public:
    // On a memory file system where there is one: saving SERIAL.TXT flushes it to the disk,
    // which would dominate every run on a real one.
    ScratchDir() {
        std::error_code error;
        fs::path base = "/dev/shm";
        if (!fs::is_directory(base, error)) base = fs::temp_directory_path();
        path_ = base / ("kestrix-isp-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path_, error);
        Require(!error);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    [[nodiscard]] const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

const fs::path& WorkDir() {
    static const ScratchDir dir;
    return dir.Path();
}

// Empties the working directory, so that nothing of one input carries over to the next.
void ClearWorkDir() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(WorkDir(), error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

void WriteFile(const std::string& name, std::string_view contents) {
    std::ofstream file(WorkDir() / name, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    Require(file.good());
}

[[nodiscard]] std::optional<std::string> ReadFile(const std::string& name) {
    std::error_code error;
    if (!fs::is_regular_file(WorkDir() / name, error)) return std::nullopt;
    std::ifstream file(WorkDir() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// How a file of the input is made: left out, taken byte for byte from the input, or built in
// its expected form from values the input chooses, so that runs get past the first checks.
// kMaxValue is the name FuzzedDataProvider::ConsumeEnum looks for.
enum class Shape : std::uint8_t { Absent, Raw, Formed, kMaxValue = Formed };

[[nodiscard]] std::string ConsumeRaw(FuzzedDataProvider& input) {
    return input.ConsumeRandomLengthString(4096);
}

// A file of the input in the shape the input chooses; `formed` builds the expected form.
[[nodiscard]] std::optional<std::string> ConsumeFile(
    FuzzedDataProvider& input, std::string (*formed)(FuzzedDataProvider& input)) {
    switch (input.ConsumeEnum<Shape>()) {
        case Shape::Absent:
            return std::nullopt;
        case Shape::Raw:
            return ConsumeRaw(input);
        case Shape::Formed:
            break;
    }
    return formed(input);
}

// Image kind and format pairs the compatibility rules know.
constexpr std::array<std::array<std::uint8_t, 2>, 10> KnownImages = {{
    {1, 0xFE},
    {2, 0xFE},
    {3, 0xFE},
    {4, 0xFC},
    {5, 0xFE},
    {6, 0xFE},
    {7, 0xFE},
    {8, 0xFE},
    {9, 0xFE},
    {0x12, 0xFE},
}};

// A formed ROM code file has a known kind and format and a chosen length, up to one
// byte more than the buffer holds.
[[nodiscard]] std::string FormedRomCode(FuzzedDataProvider& input) {
    const auto& header = input.PickValueInArray(KnownImages);
    const std::size_t length =
        input.ConsumeBool()
            ? input.ConsumeIntegralInRange<std::size_t>(0, 8192)
            : input.ConsumeIntegralInRange<std::size_t>(0, image::FirmwareImageCapacity + 1);
    std::string rom = ConsumeRaw(input);
    rom.resize(std::max(rom.size(), std::size_t{2}));
    rom[0] = static_cast<char>(header[0]);
    rom[1] = static_cast<char>(header[1]);
    for (std::size_t i = rom.size(); i < length; ++i)
        rom.push_back(static_cast<char>(i * 7 + (i >> 8)));
    return rom;
}

void AppendWord(std::string& file, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(word >> (8 * i)));
}

// A formed string address file holds five words of mostly small values.
[[nodiscard]] std::string FormedStringAddress(FuzzedDataProvider& input) {
    std::string file;
    AppendWord(file, input.ConsumeIntegralInRange<std::uint32_t>(0, 0x2000));  // string area
    AppendWord(file, input.ConsumeIntegralInRange<std::uint32_t>(0, 8));       // factor A
    AppendWord(file, input.ConsumeIntegralInRange<std::uint32_t>(0, 64));      // factor B
    AppendWord(file, input.ConsumeIntegralInRange<std::uint32_t>(0, 0x1000));  // plain length
    AppendWord(file, input.ConsumeIntegralInRange<std::uint32_t>(0, 0x2000));  // BmpMap offset
    return file;
}

// A formed BmpMap file has the 640 bytes the block takes.
[[nodiscard]] std::string FormedBmpMap(FuzzedDataProvider& input) {
    std::string block = ConsumeRaw(input);
    block.resize(image::BmpMapBlockSize, '\x5A');
    return block;
}

// A formed SERIAL.TXT holds three numbers around their limits.
[[nodiscard]] std::string FormedSerialTxt(FuzzedDataProvider& input) {
    const auto cem = input.ConsumeIntegral<std::uint8_t>();
    const auto pc = input.ConsumeIntegralInRange<std::uint32_t>(0, image::MaxSerialPc + 1);
    const auto cnt = input.ConsumeIntegralInRange<std::uint32_t>(0, image::MaxSerialCnt + 1);
    return core::PrefixedHex(cem) + " " + core::PrefixedHex(pc) + " " + core::PrefixedHex(cnt);
}

// A formed Memory Stick ROM file has a chosen length up to one byte more than the
// Memory Stick run takes.
[[nodiscard]] std::string FormedMsRom(FuzzedDataProvider& input) {
    const std::size_t length =
        input.ConsumeIntegralInRange<std::size_t>(0, image::MsRomCapacity + 1);
    std::string rom = ConsumeRaw(input);
    for (std::size_t i = rom.size(); i < length; ++i) rom.push_back(static_cast<char>(i * 13));
    return rom;
}

[[nodiscard]] std::string DeviceTxt(bool bmpMapNamed, bool serialGiven) {
    std::string text = "FA_Inquiry_Product = \"USB Reader\";\n";
    text += std::string("ISP_ROMCODE = \"") + RomCodeName + "\";\n";
    text += std::string("MS_ISP_ROMCODE = \"") + MsRomName + "\";\n";
    text += "VID = \"1234\";\nString_Manufacture = \"ACME\";\nString_Product = \"Reader\";\n";
    if (bmpMapNamed) text += std::string("BmpMap_file = \"") + BmpMapName + "\";\n";
    if (serialGiven) text += "KV~@$^_Str_Serial = \"KX1234567890\";\n";
    return text;
}

// The serial number an ISP run logged, if it got that far.
[[nodiscard]] std::optional<std::string> LoggedSerial(const std::string& log) {
    const std::size_t at = log.find(SerialNumberLabel);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t begin = at + std::string_view(SerialNumberLabel).size();
    return log.substr(begin, log.find('\n', begin) - begin);
}

struct IspOutcome {
    bool programmed = false;
    std::optional<std::string> serial;
};

// One press of the ISP button, which must show something: a message box or the report. After
// it SERIAL.TXT is unchanged unless an image carrying a number from it reached the device; it
// then holds the counter after that number.
IspOutcome PressIsp(app::UpgradeDialog& dialog, app::System& system,
                    const platform::WindowModel& window, bool serialFromFile) {
    const std::optional<std::string> before = ReadFile(image::SerialTxtFileName);
    const std::uint32_t successes = system.app.counters.successCount;
    const std::size_t events = window.Events().size();
    dialog.OnIsp();
    Require(window.Events().size() > events);
    const std::string& log = system.app.statusLog;
    IspOutcome outcome{system.app.counters.successCount == successes + 1, LoggedSerial(log)};

    // A run whose image reached the reader keeps its number used even when it failed after.
    const std::optional<std::string> after = ReadFile(image::SerialTxtFileName);
    std::optional<std::string> expected = before;
    if (serialFromFile && before && outcome.programmed) {
        expected = image::FormatSerialFile(system.serialCounter);
    } else if (serialFromFile && before && system.consumedSerial) {
        image::SerialCounter next = system.serialCounter;
        image::AdvanceSerialCounter(next);
        expected = image::FormatSerialFile(next);
    }
    Require(after == expected);
    Require(!fs::exists(image::SerialReplacementPath(WorkDir() / image::SerialTxtFileName)));
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto& hardwareCode = input.PickValueInArray(HardwareCodes);
    const OsRow& row = input.PickValueInArray(OsRows);
    const bool bmpMapNamed = input.ConsumeBool();
    const bool serialGiven = input.ConsumeBool();
    const std::optional<std::string> rom = ConsumeFile(input, FormedRomCode);
    const std::optional<std::string> address = ConsumeFile(input, FormedStringAddress);
    const std::optional<std::string> bmpMap = ConsumeFile(input, FormedBmpMap);
    const std::optional<std::string> serialTxt = ConsumeFile(input, FormedSerialTxt);
    const std::optional<std::string> msRom = ConsumeFile(input, FormedMsRom);
    const std::uint8_t msRevisionChoice = input.ConsumeIntegralInRange<std::uint8_t>(0, 2);

    ClearWorkDir();
    WriteFile("DEVICE.TXT", DeviceTxt(bmpMapNamed, serialGiven));
    if (rom) WriteFile(RomCodeName, *rom);
    if (address) WriteFile(AddressName, *address);
    if (bmpMap) WriteFile(BmpMapName, *bmpMap);
    if (serialTxt) WriteFile(image::SerialTxtFileName, *serialTxt);
    if (msRom) WriteFile(MsRomName, *msRom);

    sim::World world;
    world.version = *sim::VersionOfOs(row.os);
    world.date = platform::LocalDate{2009, 7, 15};
    world.drivers = {"QXDKPDRV", "HVBRDG"};
    reader::Reader reader;
    reader.hardwareCode = hardwareCode;
    reader.slots = {'E'};
    // A current main revision, an old one, and an ISP code that cannot tell its revision.
    if (msRevisionChoice == 1) reader.msRevision = "verM1.2a";
    if (msRevisionChoice == 2) reader.msIspRevision = "4K-CODE";
    world.devices.push_back(reader);

    sim::SimHost simHost(world);
    SilentConsole console;
    platform::WindowModel window;
    platform::Host host{simHost, simHost, simHost, simHost, console, window, simHost.Memory()};
    auto system = std::make_unique<app::System>(host, WorkDir());
    app::UpgradeDialog dialog(*system);
    if (!dialog.OnInitDialog()) return 0;
    system->app.driverFileName = row.driver;
    system->app.selfDriverSel = row.selfDriver ? 1 : 0;
    dialog.OnIspEna();

    const bool serialFromFile = !serialGiven && hardwareCode != HardwareCodes[5];
    const IspOutcome first = PressIsp(dialog, *system, window, serialFromFile);
    const IspOutcome second = PressIsp(dialog, *system, window, serialFromFile);
    if (first.programmed && second.programmed && serialFromFile) {
        Require(first.serial && second.serial && *first.serial != *second.serial);
    }
    dialog.OnVerify();

    // The Memory Stick side: programmed where the port driver reaches it, refused elsewhere.
    // A run that wrote the file leaves it in the Memory Stick flash; every run closes the driver.
    dialog.OnIspMsFw();
    const std::size_t events = window.Events().size();
    dialog.OnIsp();
    Require(window.Events().size() > events);
    if (system->app.statusLog.find(MsWrittenLine) != std::string::npos) {
        const std::vector<std::uint8_t>& flash = simHost.ReaderState(0).msFirmware;
        Require(msRom && std::string(flash.begin(), flash.end()) == *msRom);
    }
    const bool portDriver = std::string_view(row.os) == "win98";
    Require(!portDriver || simHost.OpenHandleCount() == 0);
    dialog.OnVerify();
    Require(!portDriver || simHost.OpenHandleCount() == 0);
    dialog.OnCloseButton();
    return 0;
}
