#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/reader_choice.h"
#include "frontend/real_host.h"
#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/linux/sg_nodes.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"

namespace kestrix::frontend {

// The machine a front end runs on: the simulated one of a world (the default) or the real host
// of the system the program runs on (--real). Move-only; what it hands out lives as long as it
// does.
class ChosenHost {
  public:
    [[nodiscard]] static ChosenHost Simulated(sim::World world);
    // The real host, as `machine` says where to find it (on Linux the real /sys and /dev
    // unless told otherwise); its explanations go to `diagnostics`.
    [[nodiscard]] static ChosenHost Real(DiagnosticsSink diagnostics,
                                         const RealMachine& machine = {});

    [[nodiscard]] platform::Kernel& Kernel();
    [[nodiscard]] platform::Registry& Registry();
    [[nodiscard]] platform::Modules& Modules();
    [[nodiscard]] platform::Clock& Clock();
    [[nodiscard]] platform::AddressSpace& Memory();

    // The simulated host; null on the real one.
    [[nodiscard]] sim::SimHost* Simulation() { return sim_.get(); }
    [[nodiscard]] bool IsReal() const { return real_ != nullptr; }
    // What a person is told the real host works on; empty on a simulated machine.
    [[nodiscard]] std::string RealDescription() const;
    // The real machine's USB storage units with their letters, presented or not; none on a
    // simulated machine.
    [[nodiscard]] std::vector<linux_host::LetteredNode> Units() const;
    // From now on the machine presents only `reader`: the real one its USB device's units,
    // the simulated one its drive letters.
    void PresentOnly(const ReaderEntry& reader);

  private:
    ChosenHost() = default;

    std::unique_ptr<sim::SimHost> sim_;
    std::unique_ptr<RealHost> real_;
};

}  // namespace kestrix::frontend
