#pragma once

#include <memory>

#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/linux/linux_host.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world.h"

namespace kestrix::cli {

// The machine a front end runs on: the simulated one of a world (the default) or the real
// Linux host (--real). Move-only; what it hands out lives as long as it does.
class ChosenHost {
  public:
    [[nodiscard]] static ChosenHost Simulated(sim::World world);
    // The real host on the real /sys and /dev; its explanations go to `diagnostics`.
    [[nodiscard]] static ChosenHost Real(linux_host::DiagnosticsSink diagnostics);

    [[nodiscard]] platform::Kernel& Kernel();
    [[nodiscard]] platform::Registry& Registry();
    [[nodiscard]] platform::Modules& Modules();
    [[nodiscard]] platform::Clock& Clock();
    [[nodiscard]] platform::AddressSpace& Memory();

    // The simulated host; null on the real one.
    [[nodiscard]] sim::SimHost* Simulation() { return sim_.get(); }

  private:
    ChosenHost() = default;

    std::unique_ptr<sim::SimHost> sim_;
    std::unique_ptr<linux_host::LinuxHost> real_;
};

}  // namespace kestrix::cli
