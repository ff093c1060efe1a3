/*
 * Fills the device table with the card readers that answer through ASPI. After loading the library
 * and checking that the support information names a host adapter, it sends an inquiry to each
 * target of each adapter. For every match, the device information is read into the context's
 * information block and PlaceDevice places a record from it; when the scan ends, each record's
 * slots get drive letters from the registry. Every return path unloads the library.
 */
#include "device/aspi/aspi_discovery.h"

#include <algorithm>
#include <string>

#include "core/app_state.h"
#include "device/aspi/aspi_commands.h"
#include "device/aspi/aspi_messages.h"
#include "device/aspi/aspi_transport.h"
#include "device/device_table_ops.h"
#include "device/registry_keys.h"
#include "platform/aspi_layout.h"

namespace kestrix::device {

namespace {

// Targets asked on every host adapter.
constexpr std::uint8_t TargetsPerAdapter = 8;
// The device information of a matching device is read from this target of its adapter.
constexpr std::uint8_t InfoTarget = 0;

void ShowMessage(DeviceContext& context, const char* text) {
    context.host.window.MessageBox(text, core::ApplicationTitle, platform::MessageIcon::None);
}

void ReadDriveLetters(DeviceContext& context) {
    DeviceTable& table = context.state.table;
    // Both counts are capped by their array sizes, so an oversized count never reaches past its
    // array.
    const std::size_t devices = std::min<std::size_t>(table.deviceCount, DeviceTableCapacity);
    for (std::size_t o = 0; o < devices; ++o) {
        DeviceRecord& record = table.records[o];
        const std::size_t slots = std::min<std::size_t>(record.slotCount, MaxDriveLetters);
        for (std::size_t k = 0; k < slots; ++k) {
            const std::string key = AspiRegistryKey(record, static_cast<unsigned>(k));
            // A slot with no registry key keeps the letter it had.
            if (!key.empty()) record.driveLetters[k] = ReadDriveLetter(context, key);
        }
    }
}

// Scans every target of every adapter. False when a device information read failed (the
// message is shown then).
[[nodiscard]] bool ScanAdapters(DeviceContext& context, AspiTransport& transport,
                                std::uint8_t adapters) {
    const aspi::InquiryIdentities identities{.fa = context.config.inquiryIdentityFa,
                                             .fb = context.config.inquiryIdentityFb};
    // Each matching inquiry's completion writes the match adapter and target into this state, and
    // they are read back below.
    const AspiState& state = transport.State();
    for (unsigned h = 0; h < adapters; ++h) {
        const auto adapter = static_cast<std::uint8_t>(h);
        for (std::uint8_t target = 0; target < TargetsPerAdapter; ++target) {
            if (!transport.Inquiry(adapter, target, identities)) continue;
            // The information comes from target 0 of the adapter whatever target matched, and one
            // failed read ends the whole scan.
            if (!transport.ReadDeviceInfo(adapter, InfoTarget)) {
                ShowMessage(context, aspi::StatusErrorMessage);
                return false;
            }
            const auto placed = PlaceDevice(context, std::nullopt);
            // Only a newly placed record takes this adapter and target; a record already in the
            // table keeps its own, and a device that could not be placed is passed over.
            if (placed && placed->isNew) {
                DeviceRecord& record = context.state.table.records[placed->index];
                record.aspiAdapter = state.matchAdapter;
                record.aspiTarget = state.matchTarget;
            }
        }
    }
    return true;
}

}  // namespace

DiscoveryOutcome DiscoverAspi(DeviceContext& context, AspiTransport& transport, bool showMessages) {
    if (transport.Load() != aspi::LoadSucceeded) {
        // A failed load is always reported, on standard output and in a message box, whatever
        // showMessages says.
        context.host.console.WriteStdout(aspi::LoadFailureLine);
        ShowMessage(context, aspi::NoAspiSupportMessage);
        transport.Unload();
        return DiscoveryOutcome::Failed;
    }
    const std::uint32_t supportInfo = transport.SupportInfo();
    if (!aspi::SupportInfoUsable(supportInfo)) {
        if (showMessages) ShowMessage(context, aspi::NoAspiSupportMessage);
        transport.Unload();
        return DiscoveryOutcome::Failed;
    }

    DeviceTable& table = context.state.table;
    table.selectedIndex = 0;
    if (!ScanAdapters(context, transport, platform::aspi::SupportAdapterCount(supportInfo))) {
        transport.Unload();
        return DiscoveryOutcome::Failed;
    }
    ReadDriveLetters(context);
    // This is set again after the scan, so the first record is selected whatever the scan left.
    table.selectedIndex = 0;
    transport.Unload();
    // A scan that finds no matching device ends Failed without any message.
    return table.deviceCount > 0 ? DiscoveryOutcome::Succeeded : DiscoveryOutcome::Failed;
}

}  // namespace kestrix::device
