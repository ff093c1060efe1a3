/*
 * Hands each of the ASPI transport's calls to the aspi helper functions, together with the device
 * context and this transport's own AspiState, so the loaded library, its entry points and every
 * request's flags stay with this one object. A run is opened in a fixed order: load the library,
 * check the support information, then reidentify the selected record's device. Only after that are
 * adapter_ and target_ copied from the record. JumpToIsp, GetIspStatus and WriteIspBlock address
 * that pair, and ReleaseRun unloads the library again.
 */
#include "device/aspi/aspi_transport.h"

#include "device/aspi/aspi_commands.h"
#include "device/aspi/aspi_discovery.h"
#include "device/aspi/aspi_reidentify.h"
#include "device/device_table_ops.h"

namespace kestrix::device {

std::uint8_t AspiTransport::Load() {
    // Whatever an earlier command resolved, the library is loaded afresh.
    aspi::ClearAspiEntries(state_);
    return aspi::LoadAspi(Context(), state_);
}

void AspiTransport::Unload() {
    aspi::UnloadAspi(state_);
}

std::uint32_t AspiTransport::SupportInfo() {
    return aspi::GetSupportInfo(Context(), state_);
}

bool AspiTransport::Inquiry(std::uint8_t adapter, std::uint8_t target,
                            const aspi::InquiryIdentities& identities) {
    return aspi::Inquiry(Context(), state_, adapter, target, identities);
}

bool AspiTransport::ReadDeviceInfo(std::uint8_t adapter, std::uint8_t target) {
    return aspi::ReadDeviceInfo(Context(), state_, adapter, target);
}

DiscoveryOutcome AspiTransport::Discover(bool showMessages) {
    return DiscoverAspi(Context(), *this, showMessages);
}

RunOpening AspiTransport::OpenForRun() {
    // Any result other than LoadSucceeded ends the run before SupportInfo is called, since that
    // call goes through an entry point the load resolves.
    if (Load() != aspi::LoadSucceeded) return RunOpening::AspiNotLoaded;
    if (!aspi::SupportInfoUsable(SupportInfo())) return RunOpening::AspiNoSupport;
    const DeviceRecord* selected = SelectedRecord(Context().state.table);
    // A selected index outside the table, or a reidentification that returns nonzero, fails the
    // run, and adapter_ and target_ then keep whatever they held before.
    if (selected == nullptr || ReidentifyAspiDevice(Context(), state_, *selected) != 0)
        return RunOpening::Failed;
    adapter_ = selected->aspiAdapter;
    target_ = selected->aspiTarget;
    return RunOpening::Opened;
}

void AspiTransport::ReleaseRun() {
    Unload();
}

bool AspiTransport::JumpToIsp() {
    return aspi::JumpToIsp(Context(), state_, adapter_, target_);
}

bool AspiTransport::GetIspStatus(std::uint8_t& status) {
    return aspi::GetIspStatus(Context(), state_, adapter_, target_, status);
}

bool AspiTransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                  protocol::IspWriteMode mode, BlockSource) {
    // The BlockSource promise is not used, because every block is sent from the image where it
    // lies and nothing staged could be reused. SentLength(length) gives the byte count sent, while
    // length itself goes into the command block.
    return aspi::WriteIspBlock(Context(), state_, adapter_, target_, image, length,
                               SentLength(length), mode);
}

}  // namespace kestrix::device
