/*
 * Runs the same traced device discovery and 65,535-byte firmware program twice for each of three
 * fault worlds. In one run the simulated ASPI manager completes requests on its completion thread,
 * and in the other on the sleeping caller. The two sessions are then compared. AspiSession builds
 * the whole stack in its member initialisers (simulated host, tracing wrapper, platform host and
 * application system) and runs the session in its constructor, so the test only reads a finished
 * session. The comparison covers the counters, the status log, the trace text, sleeps, rejections,
 * every recorded ASPI request and the reader model's state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/system.h"
#include "device/discovery.h"
#include "engine/program_firmware.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"
#include "reader/reader_config.h"
#include "trace/tracing_host.h"

// The simulated ASPI manager completes released requests on its own thread or on the sleeping
// caller's: a whole session must not tell the two apart, call for call.
namespace kestrix::trace {
namespace {

// Drops whatever the application writes to standard output, so the two sessions print nothing
// while they run.
class NullConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

constexpr std::uint32_t ImageLength = 65535;

// Discovery, then one ProgramFirmware of a 65,535-byte image, on Windows ME through ASPI,
// traced; the simulated host completes requests as `completion` says.
struct AspiSession {
    AspiSession(const std::string& worldJson, sim::AspiCompletion completion)
        : sim(Parse(worldJson)) {
        // This is set before any call runs, so that discovery and programming both see the chosen
        // completion mode.
        sim.CompleteAspiOn(completion);
        system->app.osKind = core::OsKind::WinMe;
        // Both sessions of a case get the same FA inquiry identity and the same image, so any
        // difference between them comes from the completion mode alone.
        std::copy(reader::DefaultReaderInquiry.begin(), reader::DefaultReaderInquiry.end(),
                  system->deviceConfig.inquiryIdentityFa.begin());
        // Each byte is i*13+5 cut to 8 bits. For example, i=1 gives 18, and i=20 gives 265, which
        // is stored as 9. The product stays far below the uint32 range for every i up to 65,534.
        for (std::uint32_t i = 0; i < ImageLength; ++i)
            system->firmwareImage.bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
        device::DeviceContext context = system->DeviceAccess();
        discovery = device::DiscoverDevices(context, false);
        engine::EngineContext run{context, system->app.statusLog, system->app.counters,
                                  system->firmwareImage.bytes};
        (void)engine::ProgramFirmware(run, ImageLength);
        // The trace is ended only after the program run, so it spans discovery and programming
        // both.
        tracing.Finish();
    }

    static sim::World Parse(const std::string& json) {
        sim::WorldLoadResult loaded = sim::ParseWorld(json, "test-world.json");
        EXPECT_TRUE(loaded.world) << loaded.error;
        // On a parse failure the EXPECT records the error, and an empty World is returned so that
        // the session still builds and the later checks fail rather than crash.
        return loaded.world ? std::move(*loaded.world) : sim::World{};
    }

    // Declaration order is construction order: sim must come before tracing, which wraps it;
    // tracing before host, which takes its kernel, registry and modules; and host before system.
    sim::SimHost sim;
    std::ostringstream out;
    TracingHost tracing{sim, sim, sim, out};
    NullConsole console;
    platform::WindowModel window;
    platform::Host host{tracing.Kernel(), tracing.Registry(), tracing.Modules(), sim, console,
                        window,           sim.Memory()};
    std::unique_ptr<app::System> system = std::make_unique<app::System>(host, ".");
    // This initial value is always overwritten in the constructor by DiscoverDevices.
    device::DiscoveryOutcome discovery = device::DiscoveryOutcome::Succeeded;
};

TEST(AspiCompletionTest, TheCallersThreadCompletesASessionAsTheCompletionThreadDoes) {
    struct Case {
        const char* name;
        const char* faults;
        std::uint32_t successes;
    };
    // successes is the number of successful runs each world should give: the retried verify still
    // ends in one success, while the failed verify transfer ends in none.
    const Case cases[] = {
        {"success", "{}", 1},
        {"a verify answered 0x33, then retried", R"({"ispStatus": {"3": "0x33"}})", 1},
        {"the verify transfer completes with an error", R"({"aspiStatus": {"WriteIspBlock#2": 4}})",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The faults object of the row is spliced into the world's single device, which sits in
        // slot E on Windows ME with the ASPI library present.
        const std::string world =
            R"({"os": "winme", "aspi": {"library": "present"}, "devices": [{"slots": ["E"],
                "faults": )" +
            std::string(c.faults) + "}]}";
        const AspiSession thread(world, sim::AspiCompletion::CompletionThread);
        const AspiSession caller(world, sim::AspiCompletion::SleepingCaller);

        // An ASSERT here returns from the whole test, so a failed discovery also skips the rows
        // that follow.
        ASSERT_EQ(thread.discovery, device::DiscoveryOutcome::Succeeded);
        EXPECT_EQ(caller.discovery, thread.discovery);
        EXPECT_EQ(thread.system->app.counters.totalCount, 1u);
        EXPECT_EQ(thread.system->app.counters.successCount, c.successes);
        EXPECT_EQ(caller.system->app.counters.successCount, c.successes);
        EXPECT_EQ(caller.system->app.counters.errorCount, thread.system->app.counters.errorCount);
        EXPECT_EQ(caller.system->app.statusLog, thread.system->app.statusLog);
        EXPECT_EQ(caller.out.str(), thread.out.str());
        // A non-empty trace keeps the equality above from passing on two empty strings.
        EXPECT_FALSE(thread.out.str().empty());
        EXPECT_EQ(caller.sim.Sleeps(), thread.sim.Sleeps());
        EXPECT_EQ(caller.sim.Rejections(), thread.sim.Rejections());

        const auto threadRequests = thread.sim.AspiRequests();
        const auto callerRequests = caller.sim.AspiRequests();
        // The sizes are checked first so that the loop below cannot index past the shorter list.
        ASSERT_EQ(callerRequests.size(), threadRequests.size());
        for (std::size_t i = 0; i < threadRequests.size(); ++i) {
            SCOPED_TRACE(i);
            const sim::AspiRequestRecord& a = threadRequests[i];
            const sim::AspiRequestRecord& b = callerRequests[i];
            EXPECT_EQ(b.block, a.block);
            EXPECT_EQ(b.bufferBytes, a.bufferBytes);
            EXPECT_EQ(b.dataOut, a.dataOut);
            EXPECT_EQ(b.bufferReadOnly, a.bufferReadOnly);
            EXPECT_EQ(b.posted, a.posted);
            // Every request, in both modes, must have had its buffer released by its post.
            EXPECT_TRUE(a.bufferReleasedByPost);
            EXPECT_TRUE(b.bufferReleasedByPost);
        }

        const reader::ReaderModel::State threadReader = thread.sim.ReaderState(0);
        const reader::ReaderModel::State callerReader = caller.sim.ReaderState(0);
        EXPECT_EQ(callerReader.firmware, threadReader.firmware);
        EXPECT_EQ(callerReader.programmedLength, threadReader.programmedLength);
        EXPECT_EQ(callerReader.programWrites, threadReader.programWrites);
        EXPECT_EQ(callerReader.verifyWrites, threadReader.verifyWrites);
        EXPECT_EQ(callerReader.status, threadReader.status);
        EXPECT_EQ(callerReader.calls, threadReader.calls);
        // The reader holds the full image length in every row, the failing one included, so the
        // failure lies in the verify, not in the programming.
        EXPECT_EQ(threadReader.firmware.size(), ImageLength);
    }
}

}  // namespace
}  // namespace kestrix::trace
