/*
 * Serves RealHost on Windows by forwarding everything to one Win32Host, which acts as kernel,
 * registry, modules and clock itself and hands out its address space through Memory().
 */
#include "frontend/real_host.h"

#include <set>

#include "platform/win32/win32_host.h"

namespace kestrix::frontend {
namespace {

class WindowsRealHost : public RealHost {
  public:
    WindowsRealHost(const RealMachine& machine, DiagnosticsSink diagnostics)
        : host_(machine.laterWindows, std::move(diagnostics)) {}

    platform::Kernel& Kernel() override { return host_; }
    platform::Registry& Registry() override { return host_; }
    platform::Modules& Modules() override { return host_; }
    platform::Clock& Clock() override { return host_; }
    platform::AddressSpace& Memory() override { return host_.Memory(); }
    // Windows gives the letters itself, so the list is empty and readers get no nodes from it.
    std::vector<linux_host::LetteredNode> Units() const override { return {}; }
    void PresentOnly(const ReaderEntry& reader) override {
        // Only the reader's letters reach the host, and the set drops any duplicates. Serial, USB
        // path and nodes play no part here.
        host_.PresentOnlyDrives(std::set<char>(reader.letters.begin(), reader.letters.end()));
    }
    std::string Description() const override {
        return "real host: the card readers of this Windows machine";
    }

  private:
    win32_host::Win32Host host_;
};

}  // namespace

std::unique_ptr<RealHost> MakeRealHost(const RealMachine& machine, DiagnosticsSink diagnostics) {
    return std::make_unique<WindowsRealHost>(machine, std::move(diagnostics));
}

}  // namespace kestrix::frontend
