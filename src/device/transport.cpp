/*
 * Creates one new transport object of the concrete class for the kind that SelectTransport picks
 * from the context's settings.
 */
#include "device/transport.h"

#include "device/aspi/aspi_transport.h"
#include "device/drive_letter/pass_through_transport.h"
#include "device/drive_letter/self_driver_transport.h"
#include "device/port_driver/port_driver_transport.h"

namespace kestrix::device {

std::unique_ptr<Transport> MakeTransport(DeviceContext& context) {
    switch (SelectTransport(context.settings)) {
        case TransportKind::PortDriverA:
            return std::make_unique<PortDriverATransport>(context);
        case TransportKind::PortDriverB:
            return std::make_unique<PortDriverBTransport>(context);
        case TransportKind::Aspi:
            return std::make_unique<AspiTransport>(context);
        case TransportKind::SelfDriver:
            return std::make_unique<SelfDriverTransport>(context);
        case TransportKind::PassThrough:
            // PassThrough falls through to the shared return below, so any kind outside the listed
            // cases also gets a pass-through transport.
            break;
    }
    return std::make_unique<PassThroughTransport>(context);
}

}  // namespace kestrix::device
