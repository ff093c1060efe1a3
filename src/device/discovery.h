#pragma once

#include "device/device_context.h"
#include "device/driver_outcomes.h"

namespace kestrix::device {

// Empties the device table and fills it through the active transport. `showMessages`
// matters only to the ASPI routine.
[[nodiscard]] DiscoveryOutcome DiscoverDevices(DeviceContext& context, bool showMessages);

}  // namespace kestrix::device
