#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/device_context.h"
#include "device/device_state.h"
#include "fake_platform.h"
#include "image/device_config.h"
#include "platform/host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world.h"
#include "platform/window_model.h"

// Everything a device operation needs, on the simulated host of a world given as JSON.
namespace kestrix::device_test {

struct SimBench {
    explicit SimBench(const std::string& worldJson) {
        sim::WorldLoadResult loaded = sim::ParseWorld(worldJson, "test-world.json");
        EXPECT_TRUE(loaded.world) << loaded.error;
        sim =
            std::make_unique<sim::SimHost>(loaded.world ? std::move(*loaded.world) : sim::World{});
        host = std::make_unique<platform::Host>(
            platform::Host{*sim, *sim, *sim, *sim, console, window, sim->Memory()});
        context = std::make_unique<device::DeviceContext>(
            device::DeviceContext{*host, {}, config, *state});
    }

    // How often reader `reader` received `command`, over all paths.
    [[nodiscard]] std::uint32_t Calls(std::size_t reader, sim::Command command) const {
        return sim->ReaderState(reader).calls[static_cast<std::size_t>(command)];
    }

    std::unique_ptr<sim::SimHost> sim;
    CapturingConsole console;
    platform::WindowModel window;
    std::unique_ptr<platform::Host> host;
    image::DeviceConfig config;
    std::unique_ptr<device::DeviceState> state = std::make_unique<device::DeviceState>();
    std::unique_ptr<device::DeviceContext> context;
};

}  // namespace kestrix::device_test
