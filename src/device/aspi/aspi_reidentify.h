#pragma once

#include <cstdint>

#include "device/aspi/aspi_state.h"
#include "device/device_context.h"

namespace kestrix::device {

// Checks that the device answering at the selected record's adapter and target is still the
// device of that record: its inquiry must match the record's inquiry texts and its device
// information must carry the same identity. 0 when it is the same device, 1 otherwise. Only
// a failed information read is reported (in a message box); a different device returns 1
// silently. The table and the configured identities are left as they were; the hardware
// code text is the answer's, as identification sets it. ASPI is loaded by the caller into `aspi`.
[[nodiscard]] std::uint8_t ReidentifyAspiDevice(DeviceContext& context, AspiState& aspi,
                                                const DeviceRecord& selected);

}  // namespace kestrix::device
