#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/info_block.h"

// The configuration of one simulated card reader: its identity, where the host reaches its
// slots, the firmware its flash holds and the faults to rehearse. A world file's "devices"
// entries and the gadget's reader file describe it (reader/reader_json.h).
namespace kestrix::reader {

// Commands of the vendor catalogue, as faults and call counts name them.
enum class Command {
    Inquiry,
    ReadDeviceInfo,
    ReadBlocksAlt,
    ReadBlocks,
    WriteBlocks,
    GetDeviceCount,
    GetSlotCount,
    ReadFirmwareRevision,
    JumpToIsp,
    GetIspStatus,
    WriteIspBlock,
};
inline constexpr std::size_t CommandCount = 11;

[[nodiscard]] std::string_view CommandName(Command command);
[[nodiscard]] std::optional<Command> CommandFromName(std::string_view name);

// One "fail" entry: every call of `command` fails, or only its `call`-th (1-based) call.
struct FailRule {
    Command command = Command::Inquiry;
    std::uint32_t call = 0;  // 0 = every call

    friend bool operator==(const FailRule&, const FailRule&) = default;
};

struct Faults {
    std::vector<FailRule> fail;
    // A failing pass-through call succeeds and reports this SCSI status instead.
    std::optional<std::uint8_t> scsiStatus;
    // What the port and self drivers report instead of the real counts.
    std::optional<std::uint32_t> deviceCount;
    std::optional<std::uint32_t> slotCount;
    // The n-th (1-based) GetIspStatus answers this byte instead of the modelled status.
    std::map<std::uint32_t, std::uint8_t> ispStatus;
    // A command (or only its n-th call) that runs as usual but whose ASPI request completes
    // with this status instead of "completed".
    std::vector<std::pair<FailRule, std::uint8_t>> aspiStatus;
};

// An ASPI target number is 0 to 7.
inline constexpr std::uint8_t MaxAspiTarget = 7;

struct AspiAddress {
    std::uint8_t adapter = 0;
    std::vector<std::uint8_t> targets;  // one per slot
};

// Where the personalisation placed a firmware's strings, as its string address file gives
// it: the string area's offset after the image header and the two factors whose product
// places the serial descriptor in that area.
struct StringAddress {
    std::uint32_t stringAreaOffset = 0;
    std::uint32_t serialFactorA = 0;
    std::uint32_t serialFactorB = 0;

    friend bool operator==(const StringAddress&, const StringAddress&) = default;
};

// One card reader: its identity, the drive letter of each slot, where ASPI reaches it, the
// firmware it holds and the faults to rehearse.
// What a reader with the default identity answers in INQUIRY bytes 8 to 35: a blank vendor,
// the product "USB Reader" and the revision "01.A".
inline constexpr std::string_view DefaultReaderInquiry = "        USB Reader      01.A";

// The longest a simulated reader may spend on one ISP block (a minute).
inline constexpr std::uint32_t MaxProgramMilliseconds = 60000;

struct Reader {
    std::uint16_t vid = 0x4B58;
    std::uint16_t pid = 0x0101;
    std::string manufacturer = "Kestrix Devices";  // at most 24 bytes
    std::string product = "USB Card Reader";       // at most 16 bytes
    std::string serial = "000000000001";           // at most 12 characters
    std::string inquiryVendor;                     // at most 8, padded with spaces
    std::string inquiryProduct = "USB Reader";     // at most 16, padded with spaces
    std::string inquiryRevision = "01.A";          // at most 4, padded with spaces
    std::array<std::uint8_t, 8> firmwareRevision{0x01, 0x02, 0x03, 0x06, 0x05, 0x14, 0x07, 0x01};
    std::array<std::uint8_t, 8> usb20FirmwareRevision{0x02, 0x01, 0x00, 0x06,
                                                      0x05, 0x14, 0x07, 0x01};
    std::array<std::uint8_t, 4> orgFirmwareRevision{0x01, 0x00, 0x65, 0x14};
    std::array<std::uint8_t, 3> hardwareCode{0x10, 0x06, 0x43};
    std::string msRevision = "verM1.3a";     // 8 characters, main Memory Stick firmware
    std::string msIspRevision = "verI1.00";  // 8 characters, Memory Stick ISP code
    std::vector<char> slots;                 // drive letters, one per logical unit
    std::optional<AspiAddress> aspi;
    std::optional<protocol::DeviceInfoBlock> infoBlock;  // raw answer override
    std::vector<std::uint8_t> firmware;    // what the device holds; verify compares with it
    std::vector<std::uint8_t> msFirmware;  // same for the Memory Stick side
    // Where the firmware keeps the identity it reports after a replug; empty: the reader
    // keeps its configured identity.
    std::optional<StringAddress> stringAddress;
    // With a world's realTime: how long the reader spends storing (Program mode) or comparing
    // (Verify mode) each ISP block before it answers. 0: it answers at once.
    std::uint32_t programMilliseconds = 0;
    Faults faults;
};

}  // namespace kestrix::reader
