#pragma once

#include <cstdint>

#include "device/device_context.h"
#include "device/driver_outcomes.h"

// Discovery through the drive letters (Windows 2000 and XP): every present letter from C
// to Z is opened and asked for its identity; matching drives are read and placed in the
// table by serial number, so that the letters of one reader end in one record. No drive
// handle stays open. Succeeded when a device was found, else Failed.
namespace kestrix::device {

class PassThroughTransport;
class SelfDriverTransport;

// Matches the inquiry vendor and product against the two identities from DEVICE.TXT and
// reads the information answer with the 0x06-family command.
[[nodiscard]] DiscoveryOutcome DiscoverPassThroughDrives(DeviceContext& context,
                                                         PassThroughTransport& transport);

// Matches vendor, product and revision against the self driver's fixed identity and reads
// the first 512 bytes of the answer with the block reads (the alternative one first).
[[nodiscard]] DiscoveryOutcome DiscoverSelfDriverDrives(DeviceContext& context,
                                                        SelfDriverTransport& transport);

}  // namespace kestrix::device
