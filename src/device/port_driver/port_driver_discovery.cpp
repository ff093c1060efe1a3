#include "device/port_driver/port_driver_discovery.h"

#include <algorithm>
#include <array>
#include <string>

#include "device/device_table_ops.h"
#include "device/port_driver/port_driver_transport.h"
#include "device/registry_keys.h"
#include "protocol/info_block.h"
#include "protocol/vendor_commands.h"

namespace kestrix::device {

namespace {

// A driver answering 0 or more than this is taken to serve one device with one slot.
constexpr std::uint32_t MaxReportedDevices = 127;
// Revision records whose OEM code is this also describe the USB 2.0 firmware.
constexpr std::uint8_t Usb20OemCode = 0x07;

using KeyFor = std::string (*)(const DeviceRecord&, unsigned);

// Steps 1 and 2 of both routines: the device count as the driver reports it. A driver may
// report more devices than the table holds; the count stays as reported, but only the
// devices that have a record are examined (the returned number).
std::uint32_t CountDevices(DeviceContext& context, Transport& transport) {
    DeviceTable& table = context.state.table;
    table.deviceCount = 0;
    table.currentSlotCount = 0;
    std::uint32_t count = transport.DeviceCount();
    if (count == 0 || count > MaxReportedDevices) {
        count = 1;
        table.currentSlotCount = 1;
    }
    table.deviceCount = count;
    return std::min<std::uint32_t>(count, DeviceTableCapacity);
}

// Asks the slot count of `device` unless the driver was taken to serve one device with one
// slot. False when the device has no slot or more than a record can hold.
bool TakeSlotCount(DeviceContext& context, std::uint8_t device, Transport& transport) {
    DeviceTable& table = context.state.table;
    if (!(table.currentSlotCount == 1 && table.deviceCount == 1))
        table.currentSlotCount = transport.SlotCount(device);
    if (table.currentSlotCount == 0 || table.currentSlotCount > MaxDriveLetters) return false;
    table.records[device].slotCount = static_cast<std::uint8_t>(table.currentSlotCount);
    return true;
}

void ReadSlotLetters(DeviceContext& context, std::size_t device, KeyFor keyFor) {
    DeviceRecord& record = context.state.table.records[device];
    const std::uint32_t slots =
        std::min<std::uint32_t>(context.state.table.currentSlotCount, MaxDriveLetters);
    for (unsigned slot = 0; slot < slots; ++slot)
        record.driveLetters[slot] = ReadDriveLetter(context, keyFor(record, slot));
}

void StoreRevision(DeviceInfoBlock& block, const std::array<std::uint8_t, 8>& revision,
                   std::size_t offset) {
    std::copy(revision.begin(), revision.end(),
              block.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Reads device `device`'s information block and identifies it, or keeps at least its
// revision when it answers no block read. False when it answers neither.
bool ExamineDeviceA(DeviceContext& context, PortDriverATransport& transport, std::uint8_t device) {
    DeviceInfoBlock& block = context.state.infoBlock;
    if (!TakeSlotCount(context, device, transport)) return true;
    PresetInfoBlock(block);
    const bool read = transport.ReadBlocksAlt(device, block, protocol::InfoBlockAddress, 1) ||
                      transport.ReadBlocks(device, block, protocol::InfoBlockAddress, 1);
    std::array<std::uint8_t, protocol::info_layout::RevisionRecordSize> revision{};
    if (!read) {
        // The device answers no block read: keep at least its revision, unidentified.
        PresetInfoBlock(block);
        if (!transport.ReadFirmwareRevision(device, revision)) return false;
        StoreRevision(block, revision, protocol::info_layout::FirmwareRevisionOffset);
        return true;
    }
    if (transport.ReadFirmwareRevision(device, revision) &&
        revision[protocol::info_layout::RevisionOemCodeIndex] == Usb20OemCode)
        StoreRevision(block, revision, protocol::info_layout::Usb20FirmwareRevisionOffset);
    IdentifyDevice(context, device);
    ReadSlotLetters(context, device, PortDriverARegistryKey);
    return true;
}

}  // namespace

DiscoveryOutcome DiscoverPortDriverA(DeviceContext& context, PortDriverATransport& transport,
                                     DeviceInfoBlock* firstDeviceBlock) {
    DeviceTable& table = context.state.table;
    DeviceInfoBlock& block = context.state.infoBlock;
    const std::uint32_t count = CountDevices(context, transport);
    for (std::uint32_t j = 0; j < count; ++j) {
        const auto device = static_cast<std::uint8_t>(j);
        table.selectedIndex = device;
        const bool examined = ExamineDeviceA(context, transport, device);
        if (j == 0 && firstDeviceBlock != nullptr) *firstDeviceBlock = block;
        if (!examined) {
            transport.ReleaseHeld();
            table.selectedIndex = 0;
            return DiscoveryOutcome::DeviceUnanswered;
        }
    }
    table.selectedIndex = 0;
    return DiscoveryOutcome::Succeeded;
}

DiscoveryOutcome DiscoverPortDriverB(DeviceContext& context, PortDriverBTransport& transport) {
    DeviceTable& table = context.state.table;
    DeviceInfoBlock& block = context.state.infoBlock;
    const std::uint32_t count = CountDevices(context, transport);
    for (std::uint32_t j = 0; j < count; ++j) {
        const auto device = static_cast<std::uint8_t>(j);
        table.selectedIndex = device;
        if (!TakeSlotCount(context, device, transport)) continue;
        block.fill(0);
        if (!transport.ReadDeviceInfo(device, block)) {
            transport.ReleaseHeld();
            table.selectedIndex = 0;
            return DiscoveryOutcome::Failed;
        }
        IdentifyDevice(context, device);
        ReadSlotLetters(context, device, PortDriverBRegistryKey);
    }
    table.selectedIndex = 0;
    transport.ReleaseHeld();
    return DiscoveryOutcome::Succeeded;
}

}  // namespace kestrix::device
