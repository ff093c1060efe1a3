/*
 * Chooses the transport from the operating system kind and two flags, using a first-match table,
 * and answers questions about a transport kind. SettingsOf turns the app state's nonzero values
 * into true flags. SelectTransport scans the rows in order and takes the first one whose OS kind
 * matches and whose two settings fit.
 */
#include "device/transport_selection.h"

#include <array>

namespace kestrix::device {

namespace {

using core::OsKind;

// A setting a row of the table asks for.
enum class Setting { Any, Off, On };

struct SelectionRow {
    OsKind osKind;
    Setting selfDriverSel;
    Setting usePortDriverB;
    TransportKind transport;
};

// The transport selection table. The first row that fits the settings chooses.
constexpr std::array<SelectionRow, 7> SelectionTable = {{
    {OsKind::Win98, Setting::Any, Setting::On, TransportKind::PortDriverB},
    {OsKind::Win98, Setting::Any, Setting::Off, TransportKind::PortDriverA},
    {OsKind::WinMe, Setting::On, Setting::Any, TransportKind::PortDriverA},
    {OsKind::WinMe, Setting::Off, Setting::Any, TransportKind::Aspi},
    {OsKind::Win2K, Setting::On, Setting::Any, TransportKind::SelfDriver},
    {OsKind::Win2K, Setting::Off, Setting::Any, TransportKind::PassThrough},
    {OsKind::WinXP, Setting::Any, Setting::Any, TransportKind::PassThrough},
}};

// Any fits either value; On fits only true and Off only false.
bool Fits(Setting wanted, bool value) {
    return wanted == Setting::Any || (wanted == Setting::On) == value;
}

constexpr const char* PortDriverBFile = "QX20DISK.PDR";
constexpr std::size_t PortDriverBFileLength = 12;

}  // namespace

TransportSettings SettingsOf(const core::AppState& app) {
    return TransportSettings{.osKind = app.osKind,
                             .selfDriverSel = app.selfDriverSel != 0,
                             .usePortDriverB = app.usePortDriverB != 0,
                             .driverFileName = app.driverFileName};
}

TransportKind SelectTransport(const TransportSettings& settings) {
    // For example, WinMe with selfDriverSel false and usePortDriverB true fails the WinMe/On row
    // and takes the ASPI row; the port driver B flag plays no part there.
    for (const SelectionRow& row : SelectionTable) {
        if (row.osKind == settings.osKind && Fits(row.selfDriverSel, settings.selfDriverSel) &&
            Fits(row.usePortDriverB, settings.usePortDriverB))
            return row.transport;
    }
    // A system the tool refuses at start never gets here; it would be served as the newest.
    return TransportKind::PassThrough;
}

// The self driver needs a driver too, while ASPI and pass-through do not.
bool NeedsDriver(TransportKind kind) {
    return kind == TransportKind::PortDriverA || kind == TransportKind::PortDriverB ||
           kind == TransportKind::SelfDriver;
}

bool UsesPortDriver(TransportKind kind) {
    return kind == TransportKind::PortDriverA || kind == TransportKind::PortDriverB;
}

bool SelectsPortDriverB(const std::string& driverFileName) {
    // This is a prefix match on the 12 characters of the name, case-sensitive. A longer name
    // starting with it matches, and a shorter one never does.
    return driverFileName.compare(0, PortDriverBFileLength, PortDriverBFile) == 0;
}

}  // namespace kestrix::device
