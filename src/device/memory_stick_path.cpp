#include "device/memory_stick_path.h"

#include "device/port_driver/port_driver_transport.h"

namespace kestrix::device {

std::unique_ptr<MemoryStickPath> MakeMemoryStickPath(DeviceContext& context) {
    return std::make_unique<PortDriverATransport>(context);
}

}  // namespace kestrix::device
