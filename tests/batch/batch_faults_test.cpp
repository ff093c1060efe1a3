// Readers that hang or are unplugged in the middle of a batch, on a machine that the test
// controls: the others are programmed as if they were alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "batch/batch_run.h"
#include "batch/reader_kernel.h"
#include "batch_fixture.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"

namespace kestrix::batch {
namespace {

using testing::BatchFolder;

enum class Misbehaviour { None, Hang, Unplug };

// The simulated machine as one reader's worker sees it, misbehaving for one reader once that
// reader runs its ISP loader: a hang blocks its calls until the test lets go; an unplug fails
// its calls and takes its letter away once one image block reached it.
class MisbehavingMachine : public ReaderMachine, public platform::Kernel {
  public:
    MisbehavingMachine(sim::SimHost& host, std::size_t reader, Misbehaviour misbehaviour,
                       std::mutex& mutex, std::condition_variable& released, bool& release)
        : host_(host),
          reader_(reader),
          misbehaviour_(misbehaviour),
          mutex_(mutex),
          released_(released),
          release_(release) {}

    platform::Kernel& Kernel() override { return *this; }
    platform::Registry& Registry() override { return host_; }
    platform::Modules& Modules() override { return host_; }
    platform::Clock& Clock() override { return host_; }
    platform::AddressSpace& Memory() override { return host_.Memory(); }

    std::uint32_t GetVersion() override { return host_.GetVersion(); }
    platform::Handle CreateFileA(std::string_view path, std::uint32_t access, std::uint32_t share,
                                 std::uint32_t disposition, std::uint32_t flags) override {
        if (Gone()) return platform::InvalidHandleValue;
        return host_.CreateFileA(path, access, share, disposition, flags);
    }
    bool DeviceIoControl(platform::Handle device, std::uint32_t code,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override {
        if (misbehaviour_ == Misbehaviour::Hang && host_.ReaderState(reader_).inIsp) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return release_; });
        }
        if (Gone()) {
            bytesReturned = 0;
            return false;
        }
        return host_.DeviceIoControl(device, code, input, output, bytesReturned);
    }
    bool CloseHandle(platform::Handle handle) override { return host_.CloseHandle(handle); }
    std::uint32_t GetLogicalDrives() override {
        std::uint32_t drives = host_.GetLogicalDrives();
        if (Gone())
            for (const char letter : host_.ReaderIdentity(reader_).slots)
                drives &= ~(1u << (letter - 'A'));
        return drives;
    }
    void Sleep(std::uint32_t milliseconds) override { host_.Sleep(milliseconds); }

  private:
    bool Gone() {
        return misbehaviour_ == Misbehaviour::Unplug &&
               host_.ReaderState(reader_).programWrites > 0;
    }

    sim::SimHost& host_;
    std::size_t reader_;
    Misbehaviour misbehaviour_;
    std::mutex& mutex_;
    std::condition_variable& released_;
    bool& release_;
};

class BatchFaults : public BatchFolder {
  protected:
    // Runs an ISP batch over three readers E:, F:, G: of which F: misbehaves.
    std::vector<ReaderReport> RunWithMisbehavingF(Misbehaviour misbehaviour,
                                                  std::chrono::milliseconds timeout) {
        sim::WorldLoadResult loaded = sim::ParseWorld(ReadersWorld(3).dump(), "world.json");
        host_ = std::make_unique<sim::SimHost>(std::move(*loaded.world));
        std::vector<BatchTarget> targets;
        for (std::size_t i = 0; i < 3; ++i) {
            const char letter = static_cast<char>('E' + i);
            targets.push_back({std::string(1, letter) + ":", {"", {letter}, "", {}}});
        }
        const MachineFactory factory = [&](const BatchTarget& target) {
            const std::size_t reader = static_cast<std::size_t>(target.entry.letters[0] - 'E');
            return std::make_unique<MisbehavingMachine>(
                *host_, reader, reader == 1 ? misbehaviour : Misbehaviour::None, mutex_, released_,
                release_);
        };
        BatchSettings settings;
        settings.workDir = Work();
        settings.timeout = timeout;
        Batch batch(std::move(targets), factory, settings);
        struct Listener : BatchListener {
            explicit Listener(BatchFaults& test) : test(test) {}
            void OnFinished(std::size_t reader, const ReaderReport& report) override {
                // The hanging reader is let go once it was reported as timed out.
                if (reader == 1 && report.phase == ReaderPhase::TimedOut) test.Release();
            }
            BatchFaults& test;
        } listener(*this);
        return batch.Run(listener);
    }

    void Release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    std::unique_ptr<sim::SimHost> host_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

TEST_F(BatchFaults, AHangingOrUnpluggedReaderDoesNotStopTheOthers) {
    const struct {
        Misbehaviour misbehaviour;
        ReaderPhase phase;
        const char* failure;
    } cases[] = {
        {Misbehaviour::Hang, ReaderPhase::TimedOut, "no answer within 1 s"},
        {Misbehaviour::Unplug, ReaderPhase::Failed, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        release_ = false;
        const std::vector<ReaderReport> reports = RunWithMisbehavingF(
            c.misbehaviour, c.misbehaviour == Misbehaviour::Hang ? std::chrono::seconds(1)
                                                                 : std::chrono::seconds(60));
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(reports[0].phase, ReaderPhase::Succeeded) << reports[0].failure;
        EXPECT_EQ(reports[2].phase, ReaderPhase::Succeeded) << reports[2].failure;
        EXPECT_EQ(reports[1].phase, c.phase) << reports[1].failure;
        if (*c.failure) {
            EXPECT_EQ(reports[1].failure, c.failure);
        }
        EXPECT_FALSE(reports[1].failure.empty());
        // E: and G: got numbers of their own, and the whole image each.
        EXPECT_NE(reports[0].serial, reports[2].serial);
        EXPECT_FALSE(reports[0].serial.empty());
        for (const std::size_t reader : {0u, 2u}) {
            EXPECT_EQ(host_->ReaderState(reader).programmedLength,
                      host_->ReaderState(0).programmedLength);
        }
        if (c.misbehaviour == Misbehaviour::Unplug) {
            // A block reached F: before it went: its number stays used, never handed out again.
            ASSERT_TRUE(reports[1].consumedSerial);
            EXPECT_NE(*reports[1].consumedSerial, reports[0].serial);
            EXPECT_NE(*reports[1].consumedSerial, reports[2].serial);
        }
        // Every handle the workers opened was closed, the hanging one's too.
        EXPECT_EQ(host_->OpenHandleCount(), 0u);
        TearDown();
    }
}

TEST(ReaderKernel, PresentsItsLettersOnlyAndFailsFastOnceCancelled) {
    sim::WorldLoadResult loaded =
        sim::ParseWorld(testing::BatchFolder::ReadersWorld(2).dump(), "world.json");
    sim::SimHost host(std::move(*loaded.world));
    ReaderKernel view(host, {'F'});
    EXPECT_EQ(view.GetLogicalDrives(), 1u << ('F' - 'A'));
    EXPECT_EQ(view.CreateFileA("\\\\.\\E:", 0, 0, platform::OpenExisting, 0),
              platform::InvalidHandleValue);
    const platform::Handle handle = view.CreateFileA("\\\\.\\f:", 0, 0, platform::OpenExisting, 0);
    EXPECT_NE(handle, platform::InvalidHandleValue);
    view.Cancel();
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t returned = 7;
    EXPECT_FALSE(view.DeviceIoControl(handle, 0, buffer, buffer, returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(view.CreateFileA("\\\\.\\F:", 0, 0, platform::OpenExisting, 0),
              platform::InvalidHandleValue);
    EXPECT_TRUE(view.CloseHandle(handle));  // what was opened is still released
    EXPECT_EQ(host.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace kestrix::batch
