#pragma once

#include "device/device_state.h"
#include "device/transport_selection.h"
#include "image/device_config.h"
#include "platform/host.h"

namespace kestrix::device {

// What every device operation works on: the host, the settings that choose and open the
// transport, the configuration read from DEVICE.TXT and the device subsystem's own state.
struct DeviceContext {
    platform::Host& host;
    TransportSettings settings;
    const image::DeviceConfig& config;
    DeviceState& state;
};

}  // namespace kestrix::device
