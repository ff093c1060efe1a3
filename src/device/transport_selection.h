#pragma once

#include <cstdint>
#include <string>

#include "core/app_state.h"

namespace kestrix::device {

enum class TransportKind { PassThrough, SelfDriver, Aspi, PortDriverA, PortDriverB };

// The settings that choose a transport and that the transports read: the detected system,
// the self-driver check box, the port-driver dialect and the chosen driver file.
struct TransportSettings {
    core::OsKind osKind = core::OsKind::Unknown;
    bool selfDriverSel = false;
    bool usePortDriverB = false;
    std::string driverFileName;
};

[[nodiscard]] TransportSettings SettingsOf(const core::AppState& app);

// Which transport serves the device, from the selection table. It chooses the discovery
// routine, the driver opened before a command, the counts, what the Close button releases
// and the engine variant.
[[nodiscard]] TransportKind SelectTransport(const TransportSettings& settings);

// The rows whose transport needs a driver opened before discovery or programming (the port
// drivers, and the self driver, which is only probed).
[[nodiscard]] bool NeedsDriver(TransportKind kind);
// The rows served by a Windows 9x port driver.
[[nodiscard]] bool UsesPortDriver(TransportKind kind);

// The driver file that selects port driver B's dialect on Windows 98.
[[nodiscard]] bool SelectsPortDriverB(const std::string& driverFileName);

}  // namespace kestrix::device
