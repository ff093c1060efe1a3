/*
 * Hands out port driver A, kept by the device state's transport owner.
 */
#include "device/memory_stick_path.h"

namespace kestrix::device {

MemoryStickPath& MemoryStickPathFor(DeviceContext& context) {
    return context.state.transports.MemoryStick(context);
}

}  // namespace kestrix::device
