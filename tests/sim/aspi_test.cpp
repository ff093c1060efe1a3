/*
 * Tests how the simulated host's ASPI layer loads WNASPI32 and carries out SendASPI32Command in a
 * simulated Windows ME world with one reader. A Request builds a command block, pins its data
 * buffer in the host's memory and supplies a post routine that records the final status and the
 * thread it ran on. The fixture loads the library and looks up the send entry, then Run sends a
 * request and calls Sleep until the post routine has run. The tests cover library reference
 * counting, two ways of completing requests, how targets map to reader slots, ISP commands,
 * injected faults, buffer access checks, malformed blocks, waiting at shutdown and the host's
 * records of each request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/byte_order.h"
#include "platform/address_space.h"
#include "platform/aspi_layout.h"
#include "platform/sim/sim_host.h"
#include "sim/sim_test_support.h"

namespace kestrix::sim {

using reader::Command;
namespace {

using test::Bytes;
namespace aspi = platform::aspi;

// The reader sits on adapter 1 at targets 0 and 3, one target per slot. readerExtra is spliced
// inside the device object, so it must start with a comma.
World MeWorld(const std::string& library = "present", const std::string& readerExtra = "") {
    return test::MustParse(R"({"os": "winme", "aspi": {"library": ")" + library +
                           R"(", "adapters": 2},
        "devices": [{"slots": ["E", "F"], "aspi": {"adapter": 1, "targets": [0, 3]},
                     "inquiryVendor": "AB CD", "inquiryProduct": "CARD READER")" +
                           readerExtra + "}]}");
}

// One request in flight: its block, its data buffer and what its post routine saw.
struct Request {
    Bytes block = Bytes(aspi::RequestBlockSize, 0);
    // The buffer is at least one byte even for length 0, so there is always something to pin; the
    // length field still carries the real length.
    Bytes data;
    // The pinning's token is what the block carries as the buffer address, and it stays valid
    // while this pointer holds the pinning.
    std::unique_ptr<platform::PinnedBuffer> pin;
    // The post routine may run on another thread. Its release store pairs with the acquire loads,
    // so postThread and postedStatus are visible once done reads true.
    std::atomic<bool> done{false};
    std::thread::id postThread;
    // 0xEE stays here until a post routine runs, so a request that never completed is visible.
    std::uint8_t postedStatus = 0xEE;

    // Flags 0x09 are used for reads into the buffer and 0x11 for writes out of it; setting both,
    // as 0x19, is refused below as data in and out.
    Request(SimHost& host, std::uint8_t adapter, std::uint8_t target, std::uint8_t flags,
            const Bytes& cdb, std::uint32_t length)
        : data(std::max<std::uint32_t>(length, 1), 0) {
        pin = std::make_unique<platform::PinnedBuffer>(host.Memory(), data);
        block[aspi::CommandOffset] = aspi::ExecuteScsiCommand;
        block[aspi::AdapterOffset] = adapter;
        block[aspi::FlagsOffset] = flags;
        block[aspi::TargetOffset] = target;
        core::PutLe32(block, aspi::BufferLengthOffset, length);
        core::PutLe32(block, aspi::BufferAddressOffset, pin->Token());
        block[aspi::SenseLengthOffset] = aspi::SenseLength;
        block[aspi::CdbLengthOffset] = static_cast<std::uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), block.begin() + aspi::CdbOffset);
    }

    // Pins the data again for reading only, as a sender pins the bytes of a write where they
    // lie.
    void PinReadOnly(SimHost& host) {
        // The new pinning has its own token, so the address field is rewritten after the buffer is
        // pinned again read-only.
        pin.reset();
        pin = std::make_unique<platform::PinnedBuffer>(
            host.Memory(), std::span<const std::uint8_t>(data), platform::PinAccess::ReadOnly);
        core::PutLe32(block, aspi::BufferAddressOffset, pin->Token());
    }

    platform::AspiPostRoutine Post() {
        // The routine captures this, so the Request must stay at one address until it is posted.
        // Because of its atomic member it cannot be moved, which is why later tests keep Requests
        // in unique_ptrs.
        return [this](std::span<std::uint8_t> finished) {
            postThread = std::this_thread::get_id();
            postedStatus = finished[aspi::StatusOffset];
            done.store(true, std::memory_order_release);
        };
    }
};

class Aspi : public ::testing::Test {
  protected:
    // Replaces the host entirely, so sleeps, rejections and request records start empty each time
    // a test calls Use in a loop.
    void Use(World world) {
        host_ = std::make_unique<SimHost>(std::move(world));
        module_ = host_->LoadLibraryA("WNASPI32");
        send_ = host_->GetProcAddress(module_, "SendASPI32Command");
    }
    void SetUp() override { Use(MeWorld()); }

    // Sends and waits the way the logic does: polling with Sleep until the post routine ran.
    std::uint8_t Run(Request& request) {
        // Every send accepted here answers Pending at once. The status that counts is the one the
        // post routine saw.
        EXPECT_EQ(host_->CallSendAspi32Command(send_, request.block, request.Post()),
                  aspi::StatusPending);
        while (!request.done.load(std::memory_order_acquire)) host_->Sleep(10);
        return request.postedStatus;
    }

    std::unique_ptr<SimHost> host_;
    platform::ModuleHandle module_ = 0;
    platform::ProcAddress send_ = 0;
};

// Each world decides whether the library loads and which of its two entries exist; with no aspi
// section nothing loads. A lookup through module 0 gives 0, freeing module 0 fails, and no load is
// left counted after FreeLibrary.
TEST(AspiLibrary, LoadingFollowsTheWorld) {
    struct Case {
        const char* world;
        bool loads;
        bool support;
        bool send;
    };
    const Case cases[] = {
        {R"({"aspi": {"library": "present"}})", true, true, true},
        {R"({"aspi": {"library": "missing"}})", false, false, false},
        {R"({"aspi": {"library": "no-GetASPI32SupportInfo"}})", true, false, true},
        {R"({"aspi": {"library": "no-SendASPI32Command"}})", true, true, false},
        {"{}", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.world);
        SimHost host(test::MustParse(c.world));
        const platform::ModuleHandle module = host.LoadLibraryA("WNASPI32");
        EXPECT_EQ(module != 0, c.loads);
        EXPECT_EQ(host.GetProcAddress(module, "GetASPI32SupportInfo") != 0, c.support);
        EXPECT_EQ(host.GetProcAddress(module, "SendASPI32Command") != 0, c.send);
        EXPECT_EQ(host.GetProcAddress(module, "Other"), 0u);
        EXPECT_EQ(host.FreeLibrary(module), c.loads);
        EXPECT_EQ(host.LoadedLibraryCount(), 0u);
    }
}

TEST(AspiLibrary, ReferencesCountAndEntriesDieWithTheLibrary) {
    SimHost host(MeWorld());
    // Only the WNASPI32 name loads. Its case and a .dll suffix do not matter, and loading it twice
    // returns the same handle with two references.
    EXPECT_EQ(host.LoadLibraryA("other"), 0u);
    const platform::ModuleHandle module = host.LoadLibraryA("wnaspi32.dll");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(host.LoadLibraryA("WNASPI32"), module);
    EXPECT_EQ(host.LoadedLibraryCount(), 2u);
    const platform::ProcAddress support = host.GetProcAddress(module, "GetASPI32SupportInfo");
    EXPECT_EQ(host.CallGetAspi32SupportInfo(support), 0x0102u);  // two adapters, completed
    // Two frees match the two loads; the third has nothing to release and fails.
    EXPECT_TRUE(host.FreeLibrary(module));
    EXPECT_TRUE(host.FreeLibrary(module));
    EXPECT_FALSE(host.FreeLibrary(module));
    // Once unloaded, a call through the old entry returns 0 and is recorded as a rejection, not
    // run.
    EXPECT_EQ(host.CallGetAspi32SupportInfo(support), 0u);
    EXPECT_TRUE(
        test::Rejected(host, "GetASPI32SupportInfo called through an entry that is not loaded"));
}

TEST_F(Aspi, CompletesOnAnotherThreadAfterTheCallReturns) {
    Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
    EXPECT_EQ(Run(inquiry), aspi::StatusCompleted);
    EXPECT_NE(inquiry.postThread, std::this_thread::get_id());
    EXPECT_EQ(inquiry.block[aspi::StatusOffset], aspi::StatusCompleted);
    // The inquiry data holds the 8-byte vendor and 16-byte product, blank-padded, at bytes 8 to
    // 31.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.data.data()) + 8, 24),
              "AB CD   CARD READER     ");
    EXPECT_FALSE(host_->Sleeps().empty() && inquiry.postThread == std::thread::id());
}

TEST_F(Aspi, CompletesOnTheSleepingCallersThreadWhenAsked) {
    // In this mode the post routine runs inside the sender's own Sleep call, so nothing completes
    // between the send and the first sleep.
    host_->CompleteAspiOn(AspiCompletion::SleepingCaller);
    Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
    ASSERT_EQ(host_->CallSendAspi32Command(send_, inquiry.block, inquiry.Post()),
              aspi::StatusPending);
    EXPECT_FALSE(inquiry.done.load(std::memory_order_acquire));  // not before the sleep
    host_->Sleep(10);
    EXPECT_TRUE(inquiry.done.load(std::memory_order_acquire));
    EXPECT_EQ(inquiry.postThread, std::this_thread::get_id());
    EXPECT_EQ(inquiry.postedStatus, aspi::StatusCompleted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.data.data()) + 8, 24),
              "AB CD   CARD READER     ");
}

TEST_F(Aspi, EachTargetOfAReaderIsOneOfItsSlots) {
    struct Case {
        std::uint8_t adapter;
        std::uint8_t target;
        std::uint8_t status;
    };
    // Only targets 0 and 3 of adapter 1 hold slots. Target 1, adapter 0 and adapter 5 are all
    // accepted as Pending and then complete with an error.
    const Case cases[] = {
        {1, 0, aspi::StatusCompleted}, {1, 3, aspi::StatusCompleted}, {1, 1, aspi::StatusError},
        {0, 0, aspi::StatusError},     {5, 0, aspi::StatusError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.adapter) << ":" << int(c.target));
        Request inquiry(*host_, c.adapter, c.target, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
        EXPECT_EQ(Run(inquiry), c.status);
    }
    EXPECT_TRUE(host_->Rejections().empty());  // scanning empty targets is normal
}

TEST_F(Aspi, IspCommandsAndTheInformationBlock) {
    // 528 bytes of device information come back, and byte 0x0B0 starts the inquiry vendor text.
    Request info(*host_, 1, 0, 0x09, {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}, 528);
    EXPECT_EQ(Run(info), aspi::StatusCompleted);
    EXPECT_EQ(info.data[0x0B0], 'A');

    // The write below is accepted only after this jump; without it, as in
    // RequestsAreRecordedAsSent, the ISP write fails.
    Request jump(*host_, 1, 0, 0x09, {0x06, 0xBF, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0}, 0);
    EXPECT_EQ(Run(jump), aspi::StatusCompleted);
    Request status(*host_, 1, 0, 0x09, {0x06, 0xB0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}, 28);
    EXPECT_EQ(Run(status), aspi::StatusCompleted);
    EXPECT_EQ(status.data[0], 0x9C);

    const Bytes image = test::Image(1000);
    // A 1000-byte image is sent in a 1024-byte buffer, and the reader keeps exactly the 1000 image
    // bytes as its firmware.
    Request write(*host_, 1, 0, 0x11, test::WriteIspCdb(1000, 0), 1024);
    std::copy(image.begin(), image.end(), write.data.begin());
    EXPECT_EQ(Run(write), aspi::StatusCompleted);
    EXPECT_EQ(host_->ReaderState(0).firmware, image);
}

TEST_F(Aspi, FailingCommandsCompleteWithError) {
    // The fault list makes GetIspStatus fail, so its request completes with an error and not with
    // the status byte.
    Use(MeWorld("present",
                R"(, "faults": {"fail": ["GetIspStatus"], "ispStatus": {"1": "0x33"}})"));
    Request status(*host_, 1, 0, 0x09, {0x06, 0xB0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}, 28);
    EXPECT_EQ(Run(status), aspi::StatusError);

    // A command the firmware refuses: error, with its check condition and sense, recorded
    // under the address it went to.
    Request unknown(*host_, 1, 0, 0x09, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512);
    EXPECT_EQ(Run(unknown), aspi::StatusError);
    // Target status 0x02 is the check condition, and byte 2 of the sense area holds key 0x05 in
    // fixed-format sense. The rejection names adapter 1, target 0 and the first two CDB bytes.
    EXPECT_EQ(unknown.block[aspi::TargetStatusOffset], 0x02);
    EXPECT_EQ(unknown.block[aspi::SenseAreaOffset + 2], 0x05);
    EXPECT_EQ(host_->Rejections(), std::vector<std::string>{"ASPI 1:0: unknown command 28 00"});
}

// The write pins its data read-only and still reaches the reader. The inquiry needs to write into
// its buffer, so a read-only pinning makes it invalid.
TEST_F(Aspi, AReadOnlyBufferServesAWriteButNotARead) {
    Request jump(*host_, 1, 0, 0x09, {0x06, 0xBF, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0}, 0);
    ASSERT_EQ(Run(jump), aspi::StatusCompleted);
    const Bytes image = test::Image(1000);
    Request write(*host_, 1, 0, 0x11, test::WriteIspCdb(1000, 0), 1024);
    std::copy(image.begin(), image.end(), write.data.begin());
    write.PinReadOnly(*host_);
    EXPECT_EQ(Run(write), aspi::StatusCompleted);
    EXPECT_EQ(host_->ReaderState(0).firmware, image);

    // Nothing can be delivered into it.
    Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
    inquiry.PinReadOnly(*host_);
    EXPECT_EQ(Run(inquiry), aspi::StatusInvalidCommand);
    EXPECT_EQ(host_->Rejections(),
              std::vector<std::string>{"ASPI 1:0: no data buffer of 40 bytes at its address"});

    // Three records: the jump, the write and the refused inquiry. The write's record keeps its
    // 1024-byte buffer size and the bytes it sent.
    const auto records = host_->AspiRequests();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].bufferReadOnly);
    EXPECT_TRUE(records[1].bufferReadOnly);
    EXPECT_EQ(records[1].bufferBytes, 1024u);
    EXPECT_EQ(records[1].dataOut, write.data);
    // The test keeps the buffer pinned past the post routine; read-only, it still resolves.
    EXPECT_FALSE(records[1].bufferReleasedByPost);
    EXPECT_TRUE(records[2].bufferReadOnly);
}

TEST_F(Aspi, MalformedBlocksCompleteAsInvalidAndAreRecorded) {
    struct Case {
        const char* name;
        std::function<void(Request&)> spoil;
        const char* reason;
    };
    // Each case spoils one field of a valid 40-byte inquiry. The CDB length must be 1 to 16, and
    // the sense length must be one the layer accepts. The buffer address must be a pinned token,
    // and the pinned buffer must hold the whole stated length; 41 is one more than the 40 pinned.
    const Case cases[] = {
        {"command code", [](Request& r) { r.block[aspi::CommandOffset] = 1; }, "command code 1"},
        {"CDB length", [](Request& r) { r.block[aspi::CdbLengthOffset] = 0; }, "CDB length 0"},
        {"CDB length beyond 16", [](Request& r) { r.block[aspi::CdbLengthOffset] = 17; },
         "CDB length 17"},
        {"sense length", [](Request& r) { r.block[aspi::SenseLengthOffset] = 250; },
         "sense length 250"},
        {"both directions", [](Request& r) { r.block[aspi::FlagsOffset] = 0x19; },
         "data in and out"},
        {"buffer not pinned",
         [](Request& r) { core::PutLe32(r.block, aspi::BufferAddressOffset, 0x20); },
         "no data buffer of 40 bytes"},
        {"buffer too small",
         [](Request& r) { core::PutLe32(r.block, aspi::BufferLengthOffset, 41); },
         "no data buffer of 41 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
        c.spoil(inquiry);
        EXPECT_EQ(Run(inquiry), aspi::StatusInvalidCommand);
        EXPECT_TRUE(test::Rejected(*host_, c.reason));
    }
}

// After FreeLibrary the send still finishes with a post, so a waiting caller is not left hanging,
// but with InvalidCommand.
TEST_F(Aspi, SendingThroughAnUnloadedLibraryStillCompletes) {
    ASSERT_TRUE(host_->FreeLibrary(module_));
    Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
    EXPECT_EQ(Run(inquiry), aspi::StatusInvalidCommand);
    EXPECT_TRUE(
        test::Rejected(*host_, "SendASPI32Command called through an entry that is not loaded"));
}

// Destroying the host must wait until all 50 requests have posted, in both completion modes, even
// though nobody sleeps here. The blocks live in requests, declared outside the host's scope, so
// they outlive the completions that write into them.
TEST(AspiShutdown, TheHostWaitsForPendingCompletions) {
    for (const AspiCompletion completion :
         {AspiCompletion::CompletionThread, AspiCompletion::SleepingCaller}) {
        SCOPED_TRACE(static_cast<int>(completion));
        std::atomic<int> posted{0};
        std::vector<std::unique_ptr<Request>> requests;
        {
            SimHost host(MeWorld());
            host.CompleteAspiOn(completion);
            const platform::ProcAddress send =
                host.GetProcAddress(host.LoadLibraryA("WNASPI32"), "SendASPI32Command");
            for (int i = 0; i < 50; ++i) {
                requests.push_back(std::make_unique<Request>(
                    host, 1, static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 3), 0x09,
                    Bytes{0x12, 0, 0, 0, 0x28, 0}, 40));
                Request& request = *requests.back();
                (void)host.CallSendAspi32Command(send, request.block,
                                                 [&posted](std::span<std::uint8_t>) { ++posted; });
            }
            // The pinnings are released before the host goes away, while their requests may still
            // be pending.
            for (auto& request : requests) request->pin.reset();
        }
        EXPECT_EQ(posted.load(), 50);
    }
}

// WaitForAspiIdle returns only after every one of the 10 requests has posted. Each loop uses a new
// host, so the reader counts exactly 10 inquiries.
TEST_F(Aspi, WaitForIdleSeesEveryCompletion) {
    for (const AspiCompletion completion :
         {AspiCompletion::CompletionThread, AspiCompletion::SleepingCaller}) {
        SCOPED_TRACE(static_cast<int>(completion));
        Use(MeWorld());
        host_->CompleteAspiOn(completion);
        std::vector<std::unique_ptr<Request>> requests;
        for (int i = 0; i < 10; ++i) {
            requests.push_back(
                std::make_unique<Request>(*host_, 1, 0, 0x09, Bytes{0x12, 0, 0, 0, 0x28, 0}, 40));
            (void)host_->CallSendAspi32Command(send_, requests.back()->block,
                                               requests.back()->Post());
        }
        host_->WaitForAspiIdle();
        for (const auto& request : requests)
            EXPECT_TRUE(request->done.load(std::memory_order_acquire));
        EXPECT_EQ(host_->ReaderState(0).calls[static_cast<std::size_t>(Command::Inquiry)], 10u);
    }
}

TEST_F(Aspi, ARequestCompletesDuringTheSleepTheWorldNames) {
    for (const AspiCompletion completion :
         {AspiCompletion::CompletionThread, AspiCompletion::SleepingCaller})
        for (const std::uint32_t sleeps : {1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(completion) << ", " << sleeps);
            World world = MeWorld();
            // Each request completes on its sleeps-th Sleep after being sent, and Run makes
            // exactly that many calls.
            world.aspi->completeAfterSleeps = sleeps;
            Use(std::move(world));
            host_->CompleteAspiOn(completion);
            Request first(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
            EXPECT_EQ(Run(first), aspi::StatusCompleted);
            EXPECT_EQ(host_->Sleeps().size(), sleeps);
            // A request sent while another waits keeps its own count.
            Request second(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
            Request third(*host_, 1, 3, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
            ASSERT_EQ(host_->CallSendAspi32Command(send_, second.block, second.Post()),
                      aspi::StatusPending);
            // With sleeps of 5, second has had 4 sleeps when third is sent and 5 after the next
            // one, so second is done. Third has had only one sleep, so it is done only when sleeps
            // is 1; otherwise WaitForAspiIdle finishes it.
            for (std::uint32_t i = 1; i < sleeps; ++i) host_->Sleep(10);
            ASSERT_EQ(host_->CallSendAspi32Command(send_, third.block, third.Post()),
                      aspi::StatusPending);
            host_->Sleep(10);
            EXPECT_TRUE(second.done.load(std::memory_order_acquire));
            EXPECT_EQ(third.done.load(std::memory_order_acquire), sleeps == 1);
            host_->WaitForAspiIdle();
            EXPECT_TRUE(third.done.load(std::memory_order_acquire));
        }
}

TEST_F(Aspi, AnInvalidAdapterIsRefusedAtOnceOnlyWhenTheWorldSaysSo) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        World world = MeWorld();
        world.aspi->refuseInvalidAdapter = refuse;
        Use(std::move(world));
        // Adapter 2 is past the world's two adapters, 0 and 1.
        Request request(*host_, 2, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
        const std::uint32_t answer =
            host_->CallSendAspi32Command(send_, request.block, request.Post());
        host_->WaitForAspiIdle();
        // When refused, the send answers InvalidAdapter at once, writes that status into the block
        // and never posts. Otherwise it is Pending, later posts with an error, and is recorded
        // either way.
        EXPECT_EQ(answer, refuse ? aspi::StatusInvalidAdapter : aspi::StatusPending);
        EXPECT_EQ(request.block[aspi::StatusOffset],
                  refuse ? aspi::StatusInvalidAdapter : aspi::StatusError);
        EXPECT_EQ(request.done.load(std::memory_order_acquire), !refuse);
        const auto records = host_->AspiRequests();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].posted, !refuse);
    }
}

TEST_F(Aspi, AStatusFaultKeepsTheAnswerAndChangesOnlyTheStatus) {
    // The fault targets only the second Inquiry. Its status becomes an error while the inquiry
    // data is still delivered.
    Use(MeWorld("present", R"(, "faults": {"aspiStatus": {"Inquiry#2": 4}})"));
    for (const std::uint8_t expected :
         {aspi::StatusCompleted, aspi::StatusError, aspi::StatusCompleted}) {
        Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
        EXPECT_EQ(Run(inquiry), expected);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.data.data()) + 8, 24),
                  "AB CD   CARD READER     ");
    }
}

TEST_F(Aspi, RequestsAreRecordedAsSent) {
    // Opcode 0xB1 without a prior jump to ISP fails, but the host still records the request as it
    // was sent.
    Request write(*host_, 1, 0, 0x11, {0x06, 0xB1, 0, 0, 0, 2, 1}, 512);
    std::fill(write.data.begin(), write.data.end(), 0x5A);
    EXPECT_EQ(Run(write), aspi::StatusError);  // no ISP loader runs
    const auto records = host_->AspiRequests();
    ASSERT_EQ(records.size(), 1u);
    // The fields the sender set; ASPI writes the status bytes and sense data afterwards.
    const auto sent = [](const auto& block, std::size_t from, std::size_t to) {
        return Bytes(block.begin() + from, block.begin() + to);
    };
    EXPECT_EQ(sent(records[0].block, aspi::TargetOffset, aspi::AdapterStatusOffset),
              sent(write.block, aspi::TargetOffset, aspi::AdapterStatusOffset));
    EXPECT_EQ(sent(records[0].block, aspi::CdbOffset, aspi::SenseAreaOffset),
              sent(write.block, aspi::CdbOffset, aspi::SenseAreaOffset));
    // The recorded status byte is 0, as the block was when sent, before the layer wrote the final
    // status.
    EXPECT_EQ(records[0].block[aspi::StatusOffset], 0);
    EXPECT_EQ(records[0].bufferBytes, 512u);
    EXPECT_EQ(records[0].dataOut, Bytes(512, 0x5A));
    EXPECT_TRUE(records[0].posted);
    // The test keeps its buffer pinned past the post routine.
    EXPECT_FALSE(records[0].bufferReleasedByPost);
}

TEST_F(Aspi, FreeRunningRequestsCompleteWithoutTheSenderSleeping) {
    World world = MeWorld();
    // With freeRunning, requests complete on their own without the sender calling Sleep, and the
    // host records no sleeps.
    world.aspi->freeRunning = true;
    Use(std::move(world));
    Request inquiry(*host_, 1, 0, 0x09, {0x12, 0, 0, 0, 0x28, 0}, 40);
    ASSERT_EQ(host_->CallSendAspi32Command(send_, inquiry.block, inquiry.Post()),
              aspi::StatusPending);
    // Waiting on the flag alone, the way a free-running library's caller may.
    while (!inquiry.done.load(std::memory_order_acquire)) std::this_thread::yield();
    EXPECT_EQ(inquiry.postedStatus, aspi::StatusCompleted);
    EXPECT_TRUE(host_->Sleeps().empty());
}

}  // namespace
}  // namespace kestrix::sim
