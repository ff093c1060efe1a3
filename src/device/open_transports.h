#pragma once

#include <memory>

namespace kestrix::device {

struct DeviceContext;
class Transport;
class MemoryStickPath;
class DriveLetterTransport;
class PortDriverTransport;
class AspiTransport;

// The one owner of the transports, kept for the whole process in the device state: a command
// takes the transport of its row from here, and what that transport opened stays open for the
// next command until the Parts' flows close it (a run's end, a discovery, the Close button).
//
// It keeps one transport per family (drive letter, port driver, ASPI), made when a command
// first needs it. The rows of one family share their handles: when the settings choose the
// other row of a family (pass-through and the self driver; port drivers A and B), the new
// transport takes over the old one's handles and buffers, so a driver left open by one
// dialect is closed by the next opening, as with one shared handle. A handle of another
// family stays as it is: a port driver left open while the row is ASPI stays open.
class OpenTransports {
  public:
    OpenTransports();
    ~OpenTransports();
    OpenTransports(const OpenTransports&) = delete;
    OpenTransports& operator=(const OpenTransports&) = delete;

    // The transport the selection table chooses for the context's settings, working on
    // `context` until the next command takes it.
    [[nodiscard]] Transport& For(DeviceContext& context);
    // Port driver A on the context's settings, for a Memory Stick run: the port-driver
    // family's transport, taken over as dialect A when it was B.
    [[nodiscard]] MemoryStickPath& MemoryStick(DeviceContext& context);

  private:
    std::unique_ptr<DriveLetterTransport> driveLetter_;
    std::unique_ptr<PortDriverTransport> portDriver_;
    std::unique_ptr<AspiTransport> aspi_;
};

}  // namespace kestrix::device
