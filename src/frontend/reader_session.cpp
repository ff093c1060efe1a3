/*
 * Applies the reader rules around the dialog by joining the host's storage units, the device table
 * and the reader_choice helpers. ChooseReader refuses first on transports that do not reach drives
 * by letter, then builds the reader entries, resolves the name, narrows the host and refreshes the
 * dialog. The problem texts only read the table and the host. SeveralReadersBoxText uses
 * SeveralReadersProblem as its test, so the window and the command line refuse in the same cases.
 */
#include "frontend/reader_session.h"

#include "device/transport_selection.h"
#include "frontend/reader_choice.h"

namespace kestrix::frontend {

namespace {

bool ReachesDrivesByLetter(const app::System& system) {
    // Only the pass-through and self-driver transports count; any other kind makes ChooseReader
    // refuse.
    const device::TransportKind kind = device::SelectTransport(device::SettingsOf(system.app));
    return kind == device::TransportKind::PassThrough || kind == device::TransportKind::SelfDriver;
}

}  // namespace

std::string ChooseReader(std::string_view wanted, ChosenHost& host, app::System& system,
                         app::UpgradeDialog& dialog) {
    if (!ReachesDrivesByLetter(system))
        return "--reader chooses among drive letters, which this system does not reach its "
               "readers through; choose with device=N\n";
    // The units are taken once, so ReadersOf and ResolveReader work from the same list.
    const auto units = host.Units();
    const std::vector<ReaderEntry> readers = ReadersOf(system.device.table, units);
    const ReaderResolution resolution = ResolveReader(wanted, readers, units);
    if (!resolution.index) return "--reader: " + resolution.error;
    // Narrowing must come before OnGetInfo: in the reverse order the refresh would still see every
    // reader.
    host.PresentOnly(readers[*resolution.index]);
    dialog.OnGetInfo();
    return {};
}

std::string SeveralReadersProblem(const ChosenHost& host, const app::System& system) {
    // A simulated host never gets this refusal. On a real one, a table with 0 or 1 readers lets
    // the command run and 2 or more refuse it.
    if (!host.IsReal() || system.device.table.deviceCount < 2) return {};
    return "more than one card reader is attached and none was chosen; nothing is programmed "
           "or verified. Choose one with --reader (USB path, node, drive letter or serial):\n" +
           ReaderListText(ReadersOf(system.device.table, host.Units()));
}

std::string NoReaderProblem(const ChosenHost& host, const app::System& system) {
    // Any nonzero count gives empty here, several readers included; that case is
    // SeveralReadersProblem's.
    if (system.device.table.deviceCount != 0) return {};
    return NoReaderText(system.device.driveProbes, host.Units(), host.IsReal());
}

std::string SeveralReadersBoxText(const ChosenHost& host, const app::System& system) {
    if (SeveralReadersProblem(host, system).empty()) return {};
    return "More than one card reader is attached. Start kestrix-upgrade with "
           "--reader to choose the one to work on:\n" +
           ReaderListText(ReadersOf(system.device.table, host.Units()));
}

}  // namespace kestrix::frontend
