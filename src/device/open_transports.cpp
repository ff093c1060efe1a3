/*
 * Builds the transports lazily, one slot per family, and returns the one the settings select. For
 * the port-driver and drive-letter families, Take keeps the existing object when its kind already
 * matches; otherwise it builds the other dialect and hands the old object's holdings to it before
 * replacing it. ASPI has one kind, so its object is made once and then reused. Each path
 * reattaches the chosen transport to the current command's context before returning it.
 */
#include "device/open_transports.h"

#include "device/aspi/aspi_transport.h"
#include "device/device_context.h"
#include "device/drive_letter/pass_through_transport.h"
#include "device/drive_letter/self_driver_transport.h"
#include "device/port_driver/port_driver_transport.h"

namespace kestrix::device {

namespace {

std::unique_ptr<DriveLetterTransport> MakeDriveLetter(TransportKind kind, DeviceContext& context) {
    if (kind == TransportKind::SelfDriver) return std::make_unique<SelfDriverTransport>(context);
    return std::make_unique<PassThroughTransport>(context);
}

std::unique_ptr<PortDriverTransport> MakePortDriver(TransportKind kind, DeviceContext& context) {
    if (kind == TransportKind::PortDriverB) return std::make_unique<PortDriverBTransport>(context);
    return std::make_unique<PortDriverATransport>(context);
}

// The family's transport of row `kind`: the one kept when it is that row's, else a new one
// that takes over what the kept one holds.
template <typename Family, typename Make>
Family& Take(std::unique_ptr<Family>& kept, TransportKind kind, DeviceContext& context, Make make) {
    // An empty slot or another dialect of the same family both lead to a new object. For example,
    // a kept pass-through transport with the self driver selected yields a new
    // SelfDriverTransport.
    if (!kept || kept->Kind() != kind) {
        std::unique_ptr<Family> next = make(kind, context);
        // TakeOver must run before the assignment below destroys the old object, or what it holds
        // would go with it.
        if (kept) next->TakeOver(*kept);
        kept = std::move(next);
    }
    // Attach runs even when nothing was rebuilt, so a kept transport works on this command's
    // context, not the last one's.
    kept->Attach(context);
    return *kept;
}

}  // namespace

OpenTransports::OpenTransports() = default;
OpenTransports::~OpenTransports() = default;

Transport& OpenTransports::For(DeviceContext& context) {
    const TransportKind kind = SelectTransport(context.settings);
    switch (kind) {
        case TransportKind::PortDriverA:
        case TransportKind::PortDriverB:
            return Take(portDriver_, kind, context, MakePortDriver);
        case TransportKind::Aspi:
            if (!aspi_) aspi_ = std::make_unique<AspiTransport>(context);
            aspi_->Attach(context);
            return *aspi_;
        case TransportKind::SelfDriver:
        case TransportKind::PassThrough:
            break;
    }
    // Only the two drive-letter kinds leave the switch through break.
    return Take(driveLetter_, kind, context, MakeDriveLetter);
}

MemoryStickPath& OpenTransports::MemoryStick(DeviceContext& context) {
    // The cast holds because Take with PortDriverA either keeps an object whose Kind is already A,
    // or builds one with MakePortDriver, which makes PortDriverATransport for every kind but B.
    return static_cast<PortDriverATransport&>(
        Take(portDriver_, TransportKind::PortDriverA, context, MakePortDriver));
}

Transport& TransportFor(DeviceContext& context) {
    return context.state.transports.For(context);
}

}  // namespace kestrix::device
