/*
 * Starts every discovery from an empty table and lets the active transport fill it.
 */
#include "device/discovery.h"

#include "device/device_table_ops.h"
#include "device/transport.h"

namespace kestrix::device {

DiscoveryOutcome DiscoverDevices(DeviceContext& context, bool showMessages) {
    ResetDeviceTable(context);
    return TransportFor(context).Discover(showMessages);
}

}  // namespace kestrix::device
