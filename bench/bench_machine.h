#pragma once

// A simulated machine with a fresh System for a benchmark: the host of a world, a window that
// answers every box, and a DEVICE.TXT identity that matches the default reader.
#include <algorithm>
#include <memory>
#include <string_view>

#include "app/system.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

namespace kestrix::bench {

class SilentConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

struct BenchMachine {
    explicit BenchMachine(sim::World world) : simHost(std::move(world)) {
        std::copy(reader::DefaultReaderInquiry.begin(), reader::DefaultReaderInquiry.end(),
                  system->deviceConfig.inquiryIdentityFa.begin());
    }

    sim::SimHost simHost;
    SilentConsole console;
    platform::WindowModel window;
    platform::Host host{simHost, simHost, simHost, simHost, console, window, simHost.Memory()};
    std::unique_ptr<app::System> system = std::make_unique<app::System>(host, ".");
};

}  // namespace kestrix::bench
