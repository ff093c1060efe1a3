/*
 * Keeps the device table in step with the information answer held in DeviceState. ResetDeviceTable
 * presets the answer and empties the records. IdentifyRecord copies fields of the current answer
 * into a record. PlaceDevice runs once per probed drive after its answer was read, and either adds
 * a slot to the record of the same device or claims a free record and identifies it. Records are
 * matched by a 12-byte serial key, and a record counts as taken while inUse is nonzero.
 */
#include "device/device_table_ops.h"

#include <algorithm>

#include "device/hardware_code.h"
#include "protocol/info_block.h"

namespace kestrix::device {

namespace {

namespace layout = protocol::info_layout;

template <std::size_t N>
void CopyFrom(const DeviceInfoBlock& block, std::size_t offset, std::array<std::uint8_t, N>& to) {
    // N, the size of the destination field, decides how many bytes are taken, so each record field
    // reads exactly its own width starting at the layout offset.
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

}  // namespace

void PresetInfoBlock(DeviceInfoBlock& block) {
    block.fill(0);
    block[layout::OemCodeOffset] = 0xFF;
    block[layout::CemCodeOffset] = 0xFF;
}

void ResetDeviceTable(DeviceContext& context) {
    PresetInfoBlock(context.state.infoBlock);
    // A fresh table clears inUse in every record, so the next FirstFreeRecord starts at record 0.
    // It also sets deviceCount, currentSlotCount and selectedIndex back to 0.
    context.state.table = DeviceTable{};
    context.state.driveProbes.clear();
}

void IdentifyRecord(DeviceContext& context, DeviceRecord& record) {
    const DeviceInfoBlock& block = context.state.infoBlock;
    record.inUse = 1;
    CopyFrom(block, layout::UsbManufacturerOffset, record.usbManufacturer);
    CopyFrom(block, layout::UsbProductOffset, record.usbProduct);
    CopyFrom(block, layout::InfoExtraOffset, record.infoExtra);
    CopyFrom(block, layout::InquiryVendorOffset, record.inquiryVendor);
    CopyFrom(block, layout::InquiryProductOffset, record.inquiryProduct);
    CopyFrom(block, layout::InquiryRevisionOffset, record.inquiryRevision);
    CopyFrom(block, layout::FirmwareRevisionOffset, record.firmwareRevision);
    CopyFrom(block, layout::Usb20FirmwareRevisionOffset, record.usb20FirmwareRevision);
    CopyFrom(block, layout::OrgFirmwareRevisionOffset, record.orgFirmwareRevision);
    // The key has the same form that PlaceDevice and FindRecordBySerial compare with, so a later
    // drive of this device finds this record.
    record.serialNumber = ExtractSerialKey(block);
    // The answer carries the ids little-endian; the record keeps them high byte first.
    record.vid = {block[layout::VidOffset + 1], block[layout::VidOffset]};
    record.pid = {block[layout::PidOffset + 1], block[layout::PidOffset]};

    HardwareCode code;
    CopyFrom(block, layout::HardwareCodeOffset, code);
    // The text shows the code as the device reported it, even when it is not recognised.
    context.state.hardwareCodeText = HardwareCodeText(code);
    // An unrecognised code is stored as 0 0 0, so the record holds either a code
    // IsKnownHardwareCode accepts or all zeros.
    if (!IsKnownHardwareCode(code)) code = {0, 0, 0};
    record.hardwareCode = code;

    if (code == MemoryStickHardwareCode) {
        // Each byte pair is swapped. For i = 0 the record gets answer bytes MsRevisionOffset+1,
        // then +0; for i = 2 it gets +3, then +2; this continues through all 8 bytes.
        for (std::size_t i = 0; i < record.msFirmwareRevision.size(); i += 2) {
            record.msFirmwareRevision[i] = block[layout::MsRevisionOffset + i + 1];
            record.msFirmwareRevision[i + 1] = block[layout::MsRevisionOffset + i];
        }
    } else {
        // For every other code only byte 4 is written, set to zero, and the remaining bytes are
        // left as they were.
        record.msFirmwareRevision[4] = 0;
    }
}

void IdentifyDevice(DeviceContext& context, std::size_t index) {
    // An index of 10 or more does nothing.
    if (index >= DeviceTableCapacity) return;
    IdentifyRecord(context, context.state.table.records[index]);
}

SerialKey ExtractSerialKey(const DeviceInfoBlock& block) {
    SerialKey key{};
    // Every second byte of the serial field is taken: key[0] from SerialOffset, key[1] from
    // SerialOffset+2, up to key[11] from SerialOffset+22.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = block[layout::SerialOffset + 2 * i];
    return key;
}

std::optional<std::size_t> FindRecordBySerial(const DeviceTable& table, const SerialKey& key) {
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        const DeviceRecord& record = table.records[i];
        // Free records are skipped whatever serial they hold, and the lowest matching index wins.
        if (record.inUse != 0 && record.serialNumber == key) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> FirstFreeRecord(const DeviceTable& table) {
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        if (table.records[i].inUse == 0) return i;
    }
    return std::nullopt;
}

const DeviceRecord* SelectedRecord(const DeviceTable& table) {
    if (table.selectedIndex >= table.records.size()) return nullptr;
    return &table.records[table.selectedIndex];
}

std::optional<Placement> PlaceDevice(DeviceContext& context,
                                     std::optional<std::uint8_t> driveLetter,
                                     std::string_view container) {
    DeviceTable& table = context.state.table;
    const SerialKey key = ExtractSerialKey(context.state.infoBlock);
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < table.records.size() && !found; ++i) {
        const DeviceRecord& record = table.records[i];
        // Unlike FindRecordBySerial, the container must match too. Where the host tells no
        // container both sides are empty, and the serial alone decides. The loop stops at the
        // first match.
        if (record.inUse != 0 && record.serialNumber == key && record.container == container)
            found = i;
    }
    if (found) {
        DeviceRecord& record = table.records[*found];
        // A record holds at most MaxDriveLetters slots; a further slot of the same device is
        // left out, so that the slot count always matches the letters it can have.
        if (record.slotCount >= MaxDriveLetters) return std::nullopt;
        ++record.slotCount;
        // For example, the third drive of one reader leaves slotCount and currentSlotCount at 3
        // and stores its letter in driveLetters[2].
        table.currentSlotCount = record.slotCount;
        if (driveLetter) record.driveLetters[record.slotCount - 1] = *driveLetter;
        return Placement{.index = *found, .isNew = false};
    }
    const auto free = FirstFreeRecord(table);
    if (!free) return std::nullopt;
    DeviceRecord& record = table.records[*free];
    record.slotCount = 1;
    if (driveLetter) record.driveLetters[0] = *driveLetter;
    // The container is set here because IdentifyDevice leaves it untouched, and the next drive of
    // the same physical device needs it to merge.
    record.container = std::string(container);
    IdentifyDevice(context, *free);
    // deviceCount counts claimed records; drives merged into an existing record add slots, not
    // devices.
    ++table.deviceCount;
    return Placement{.index = *free, .isNew = true};
}

}  // namespace kestrix::device
