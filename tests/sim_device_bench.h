/*
 * Builds a simulated host from world JSON and a device context on it, and reads back per-reader
 * command counts and message box texts.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_context.h"
#include "device/device_state.h"
#include "device/transport_selection.h"
#include "image/device_config.h"
#include "platform/host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

// Everything a device operation needs, on the simulated host of a world given as JSON, with
// the transport settings a test gives.
namespace kestrix::test_support {

// Appends each stdout line to text as given, adding no separator.
class TextConsole : public platform::Console {
  public:
    std::string text;
    void WriteStdout(std::string_view line) override { text += line; }
};

struct SimDeviceBench {
    // A world that fails to parse fails the test but still leaves a bench on an empty World, so
    // the test body runs on.
    explicit SimDeviceBench(const std::string& worldJson, device::TransportSettings settings = {}) {
        sim::WorldLoadResult loaded = sim::ParseWorld(worldJson, "test-world.json");
        EXPECT_TRUE(loaded.world) << loaded.error;
        sim =
            std::make_unique<sim::SimHost>(loaded.world ? std::move(*loaded.world) : sim::World{});
        // host is built from sim, console and window, and context from host, config and state, so
        // those exist first; state comes from its member initializer.
        host = std::make_unique<platform::Host>(
            platform::Host{*sim, *sim, *sim, *sim, console, window, sim->Memory()});
        context = std::make_unique<device::DeviceContext>(
            device::DeviceContext{*host, std::move(settings), config, *state});
    }

    // How often reader `reader` received `command`, over all paths.
    [[nodiscard]] std::uint32_t Calls(std::size_t reader, reader::Command command) const {
        return sim->ReaderState(reader).calls[static_cast<std::size_t>(command)];
    }

    [[nodiscard]] std::vector<std::string> MessageBoxes() const {
        std::vector<std::string> texts;
        for (const auto& event : window.Events()) {
            if (event.kind == platform::WindowEvent::Kind::MessageBox) texts.push_back(event.text);
        }
        return texts;
    }

    // Members are destroyed in reverse order of declaration: context first, then state, config and
    // host, and sim last.
    std::unique_ptr<sim::SimHost> sim;
    TextConsole console;
    platform::WindowModel window;
    std::unique_ptr<platform::Host> host;
    image::DeviceConfig config;
    std::unique_ptr<device::DeviceState> state = std::make_unique<device::DeviceState>();
    std::unique_ptr<device::DeviceContext> context;
};

}  // namespace kestrix::test_support
