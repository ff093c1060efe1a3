/*
 * Supplies the real Linux machine behind the RealHost interface. One LinuxHost, built from the
 * machine's paths and system calls, serves as kernel, registry, modules and clock at once, and its
 * address space serves as memory. MakeRealHost is the only way to obtain it.
 */
#include "frontend/real_host.h"

#include "platform/linux/linux_host.h"

namespace kestrix::frontend {
namespace {

class LinuxRealHost : public RealHost {
  public:
    LinuxRealHost(const RealMachine& machine, DiagnosticsSink diagnostics)
        : host_(machine.paths, machine.calls, std::move(diagnostics)) {}

    platform::Kernel& Kernel() override { return host_; }
    platform::Registry& Registry() override { return host_; }
    platform::Modules& Modules() override { return host_; }
    platform::Clock& Clock() override { return host_; }
    platform::AddressSpace& Memory() override { return host_.Memory(); }
    std::vector<linux_host::LetteredNode> Units() const override { return host_.AllDrives(); }
    // Narrowing goes by the reader's USB path alone; its letters and nodes are not used here.
    void PresentOnly(const ReaderEntry& reader) override { host_.PresentOnly(reader.usbPath); }
    std::string Description() const override {
        return "real host: the USB card readers of this machine, which the tool sees as Windows XP";
    }

  private:
    linux_host::LinuxHost host_;
};

}  // namespace

std::unique_ptr<RealHost> MakeRealHost(const RealMachine& machine, DiagnosticsSink diagnostics) {
    return std::make_unique<LinuxRealHost>(machine, std::move(diagnostics));
}

}  // namespace kestrix::frontend
