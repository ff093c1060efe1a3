/*
 * Exercises the ASPI transport: loading the library and resolving its two entries, reading and
 * judging the support-info word, and the request path that Inquiry, ReadDeviceInfo, JumpToIsp,
 * GetIspStatus and WriteIspBlock share. Each test builds an AspiBench from a JSON world whose keys
 * choose the OS, the library's behaviour, the reader's address and any injected faults. It then
 * calls the device functions and checks the simulator's records of library loads, sent request
 * blocks, sleeps and rejections. AspiCommandTest rebuilds its bench through Use, which also loads
 * the library, so a test that needs another world calls Use before sending anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "aspi_bench.h"
#include "core/byte_order.h"
#include "device/aspi/aspi_commands.h"
#include "platform/aspi_layout.h"
#include "protocol/isp_status.h"

namespace kestrix::aspi_test {
namespace {

namespace aspi = device::aspi;
namespace layout = platform::aspi;

using Bytes = std::vector<std::uint8_t>;

// A failed load must leave no library reference, handle or entry behind, including when the
// library loaded but one export could not be resolved.
TEST(LoadAspiTest, ResultsAndWhatStaysLoaded) {
    struct Case {
        const char* library;
        std::uint8_t expected;
    };
    // Each entry-missing case drops a different one of the two exports, and both report the same
    // code.
    const Case cases[] = {
        {"missing", aspi::LoadLibraryMissing},
        {"no-GetASPI32SupportInfo", aspi::LoadEntryMissing},
        {"no-SendASPI32Command", aspi::LoadEntryMissing},
        {"present", aspi::LoadSucceeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // The library description is spliced in as the value of the "library" key, e.g. {"os":
        // "winme", "aspi": {"library": "missing"}}.
        AspiBench bench(std::string(R"({"os": "winme", "aspi": {"library": ")") + c.library +
                        "\"}}");
        EXPECT_EQ(aspi::LoadAspi(*bench.context, bench.Aspi()), c.expected);
        const device::AspiState& state = bench.Aspi();
        const bool loaded = c.expected == aspi::LoadSucceeded;
        EXPECT_EQ(bench.sim->LoadedLibraryCount(), loaded ? 1u : 0u);
        EXPECT_EQ(state.library.IsHeld(), loaded);
        EXPECT_EQ(state.getSupportInfoEntry != 0, loaded);
        EXPECT_EQ(state.sendCommandEntry != 0, loaded);
    }
}

// A second LoadAspi with both entries already resolved succeeds without loading the library again,
// so the load count stays at 1.
TEST(LoadAspiTest, ResolvedEntriesAreKeptUntilCleared) {
    AspiBench bench(R"({"os": "winme", "aspi": {}})");
    device::DeviceContext& context = *bench.context;
    ASSERT_EQ(aspi::LoadAspi(context, bench.Aspi()), aspi::LoadSucceeded);
    EXPECT_EQ(aspi::LoadAspi(context, bench.Aspi()), aspi::LoadSucceeded);
    EXPECT_EQ(bench.sim->LibraryLoads(), 1u);

    // Clearing the entries loads afresh without leaving the earlier reference behind.
    aspi::ClearAspiEntries(bench.Aspi());
    // After ClearAspiEntries the next load goes back to the library, so loads reach 2 while only
    // one reference stays held.
    EXPECT_EQ(aspi::LoadAspi(context, bench.Aspi()), aspi::LoadSucceeded);
    EXPECT_EQ(bench.sim->LibraryLoads(), 2u);
    EXPECT_EQ(bench.sim->LoadedLibraryCount(), 1u);

    // UnloadAspi releases the held reference and zeroes the handle and the command entry.
    aspi::UnloadAspi(bench.Aspi());
    EXPECT_EQ(bench.sim->LoadedLibraryCount(), 0u);
    EXPECT_EQ(bench.Aspi().library.Get(), 0u);
    EXPECT_EQ(bench.Aspi().sendCommandEntry, 0u);
    // With no entry resolved, GetSupportInfo answers 0.
    EXPECT_EQ(aspi::GetSupportInfo(context, bench.Aspi()), 0u);
}

TEST(GetSupportInfoTest, KeepsTheAnswerAndJudgesIt) {
    struct Case {
        std::uint32_t info;
        bool usable;
    };
    // Only 0x0102 is usable here: 0x0100 reports no adapters, while 0x0401 and 0x0001 carry a high
    // byte other than 0x01.
    const Case cases[] = {{0x0102, true}, {0x0100, false}, {0x0401, false}, {0x0001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        // The world splits the word, with the low byte going to "adapters" and the high byte to
        // "status"; 0x0401 becomes adapters 1 and status 4, which GetSupportInfo must reassemble.
        AspiBench bench(R"({"os": "winme", "aspi": {"adapters": )" + std::to_string(c.info & 0xFF) +
                        R"(, "status": )" + std::to_string(c.info >> 8) + "}}");
        ASSERT_EQ(aspi::LoadAspi(*bench.context, bench.Aspi()), aspi::LoadSucceeded);
        EXPECT_EQ(aspi::GetSupportInfo(*bench.context, bench.Aspi()), c.info);
        // The answer is also kept in AspiState for later use.
        EXPECT_EQ(bench.Aspi().supportInfo, c.info);
        EXPECT_EQ(aspi::SupportInfoUsable(c.info), c.usable);
    }
}

// A 528-byte information block in which every byte tells its offset.
Bytes PatternInfoBlock() {
    // Taking the offset modulo 251 keeps each value within a byte, so byte 300 holds 49.
    Bytes block(528);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i % 251);
    return block;
}

// Two lowercase digits per byte, high nibble first (0x5C gives "5c"), so a block can travel inside
// a JSON string.
std::string HexOf(const Bytes& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.push_back(Digits[b >> 4]);
        text.push_back(Digits[b & 0x0F]);
    }
    return text;
}

// These match the "adapter": 1, "targets": [3] address that CommandWorld gives the reader.
constexpr std::uint8_t Adapter = 1;
constexpr std::uint8_t Target = 3;

// Windows ME with two adapters and the reader at (Adapter, Target); `aspiKeys` and
// `readerKeys` add to the library's and the reader's keys.
std::string CommandWorld(const std::string& aspiKeys = "", const std::string& readerKeys = "",
                         const std::string& product = "Card Reader") {
    const std::string address = R"("aspi": {"adapter": 1, "targets": [3]})";
    // "adapters": 2 keeps adapter 1 in range. With aspiKeys set to "\"freeRunning\": true", the
    // aspi object reads {"adapters": 2, "freeRunning": true}.
    return R"({"os": "winme", "aspi": {"adapters": 2)" + (aspiKeys.empty() ? "" : ", " + aspiKeys) +
           R"(}, "devices": [)" +
           ReaderJson(readerKeys.empty() ? address : address + ", " + readerKeys, product) + "]}";
}

// Members are public: the case tables reach them through lambdas.
class AspiCommandTest : public ::testing::Test {
  public:
    // The config is set after the bench is made. romSelectCode 0x5C reappears as CDB byte 3 of a
    // WriteIspBlock. If the load assertion fails, it ends only Use, not the calling test.
    void Use(const std::string& world) {
        bench = std::make_unique<AspiBench>(world);
        bench->config.inquiryIdentityFb = ReaderIdentity();
        bench->config.romSelectCode = 0x5C;
        ASSERT_EQ(aspi::LoadAspi(Context(), Aspi()), aspi::LoadSucceeded);
    }
    void SetUp() override {
        // The image holds 7, 8, 9 and so on, wrapping through uint8_t, so image[249] is 0 and each
        // request's data is recognisable by offset.
        image.resize(65536);
        std::iota(image.begin(), image.end(), std::uint8_t{7});
        Use(CommandWorld());
    }

    [[nodiscard]] device::DeviceContext& Context() { return *bench->context; }
    [[nodiscard]] device::AspiState& Aspi() { return bench->Aspi(); }
    // Inquiry gets both identities; InquiryMatchRule shows that a match with either one is enough.
    [[nodiscard]] aspi::InquiryIdentities Identities() const {
        return {.fa = bench->config.inquiryIdentityFa, .fb = bench->config.inquiryIdentityFb};
    }

    std::unique_ptr<AspiBench> bench;
    Bytes image;
};

// Checks the request block each command builds: flags, the CDB and its length, the buffer length
// written into the block, the bytes pinned for the buffer, the poll interval, and that the block
// is posted and the buffer released.
TEST_F(AspiCommandTest, RequestBlocksPollingAndRelease) {
    struct Case {
        const char* name;
        std::function<bool(AspiCommandTest&)> send;
        std::uint8_t flags;
        std::uint8_t cdbLength;
        std::uint32_t bufferLength;
        std::size_t allocated;
        Bytes cdb;
        std::uint32_t pollMs;
    };
    const Case cases[] = {
        {"Inquiry",
         [](AspiCommandTest& t) {
             return aspi::Inquiry(t.Context(), t.Aspi(), Adapter, Target, t.Identities());
         },
         0x09, 6, 40, 40, Bytes{0x12, 0, 0, 0, 0x28, 0}, 10},
        {"ReadDeviceInfo",
         [](AspiCommandTest& t) {
             return aspi::ReadDeviceInfo(t.Context(), t.Aspi(), Adapter, Target);
         },
         0x09, 12, 528, 528, Bytes{0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}, 10},
        {"JumpToIsp",
         [](AspiCommandTest& t) { return aspi::JumpToIsp(t.Context(), t.Aspi(), Adapter, Target); },
         0x09, 12, 0, 40, Bytes{0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0}, 100},
        {"GetIspStatus",
         [](AspiCommandTest& t) {
             std::uint8_t status = 0;
             return aspi::GetIspStatus(t.Context(), t.Aspi(), Adapter, Target, status);
         },
         0x09, 12, 28, 28, Bytes{0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}, 100},
        {"WriteIspBlock",
         [](AspiCommandTest& t) {
             return aspi::WriteIspBlock(t.Context(), t.Aspi(), Adapter, Target, t.image, 0x1234,
                                        0x1400, protocol::IspWriteMode::Verify);
         },
         0x11, 12, 0x1400, 0x1400, Bytes{0x06, 0xB2, 0x01, 0x5C, 0x34, 0x12, 0x0A, 0, 0, 0, 0, 0},
         100},
    };
    // Each request completes during the third sleep of its sender.
    Use(CommandWorld(R"("completeAfterSleeps": 3)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Baselines are taken so that each case counts only its own sleeps and requests.
        const std::size_t sleepsBefore = bench->sim->Sleeps().size();
        const std::size_t before = bench->sim->AspiRequests().size();

        EXPECT_TRUE(c.send(*this));

        const auto sent = bench->sim->AspiRequests();
        ASSERT_EQ(sent.size(), before + 1);
        const sim::AspiRequestRecord& request = sent.back();
        const std::span<const std::uint8_t> block(request.block);
        EXPECT_EQ(block[layout::CommandOffset], layout::ExecuteScsiCommand);
        EXPECT_EQ(block[layout::AdapterOffset], Adapter);
        EXPECT_EQ(block[layout::TargetOffset], Target);
        EXPECT_EQ(block[layout::LunOffset], 0);
        EXPECT_EQ(block[layout::FlagsOffset], c.flags);
        EXPECT_EQ(block[layout::SenseLengthOffset], 14);
        EXPECT_EQ(block[layout::CdbLengthOffset], c.cdbLength);
        EXPECT_EQ(core::GetLe32(block, layout::BufferLengthOffset), c.bufferLength);
        // The expected CDB is padded with zeros to the block's full CDB capacity.
        Bytes cdb(c.cdb);
        cdb.resize(layout::CdbCapacity);
        EXPECT_EQ(Bytes(block.begin() + layout::CdbOffset,
                        block.begin() + layout::CdbOffset + layout::CdbCapacity),
                  cdb);
        EXPECT_EQ(request.bufferBytes, c.allocated);
        // Only a write's data goes out where it lies, pinned for reading only; a request
        // that receives data has a buffer of its own.
        EXPECT_EQ(request.bufferReadOnly, c.flags == 0x11);
        EXPECT_TRUE(request.posted);
        EXPECT_TRUE(request.bufferReleasedByPost);
        // The block is zero wherever the command sets nothing.
        EXPECT_TRUE(std::all_of(block.begin() + layout::SenseAreaOffset, block.end(),
                                [](std::uint8_t b) { return b == 0; }));
        const std::vector<std::uint32_t> sleeps(bench->sim->Sleeps().begin() + sleepsBefore,
                                                bench->sim->Sleeps().end());
        // Three sleeps before completion: 10 ms each for Inquiry and ReadDeviceInfo, 100 ms each
        // for the ISP commands.
        EXPECT_EQ(sleeps, (std::vector<std::uint32_t>(3, c.pollMs)));
    }
    EXPECT_EQ(bench->sim->Rejections(), std::vector<std::string>{});
}

// A command returns true only when the reader completes it with StatusCompleted; StatusError makes
// the same command return false.
TEST_F(AspiCommandTest, IspCommandsReportTheCompletionStatus) {
    struct Case {
        const char* name;
        std::function<bool(AspiCommandTest&)> send;
    };
    const Case cases[] = {
        {"JumpToIsp",
         [](AspiCommandTest& t) {
             return aspi::JumpToIsp(t.Context(), t.Aspi(), Adapter, Target);
         }},
        {"GetIspStatus",
         [](AspiCommandTest& t) {
             std::uint8_t status = 0;
             return aspi::GetIspStatus(t.Context(), t.Aspi(), Adapter, Target, status);
         }},
        {"WriteIspBlock",
         [](AspiCommandTest& t) {
             return aspi::WriteIspBlock(t.Context(), t.Aspi(), Adapter, Target, t.image, 512, 512,
                                        protocol::IspWriteMode::Program);
         }},
        {"ReadDeviceInfo",
         [](AspiCommandTest& t) {
             return aspi::ReadDeviceInfo(t.Context(), t.Aspi(), Adapter, Target);
         }},
    };
    for (const std::uint8_t status : {layout::StatusCompleted, layout::StatusError}) {
        // The reader carries out every command; only the completion status differs.
        const std::string code = std::to_string(status);
        // Each command name gets the same injected completion status.
        Use(CommandWorld("", R"("faults": {"aspiStatus": {"JumpToIsp": )" + code +
                                 R"(, "GetIspStatus": )" + code + R"(, "WriteIspBlock": )" + code +
                                 R"(, "ReadDeviceInfo": )" + code + "}}"));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " status " + code);
            EXPECT_EQ(c.send(*this), status == layout::StatusCompleted);
        }
        EXPECT_EQ(bench->sim->Rejections(), std::vector<std::string>{});
    }
}

// Call 1 completes with status 4 yet still hands back its ISP status byte, through both the out
// parameter and AspiState::ispStatus. Call 2 succeeds with its own byte.
TEST_F(AspiCommandTest, GetIspStatusKeepsTheByteEvenOnError) {
    Use(CommandWorld("", R"("faults": {"ispStatus": {"1": "0x9c", "2": "0xa5"},
                                       "aspiStatus": {"GetIspStatus#1": 4}})"));
    std::uint8_t status = 0;
    EXPECT_FALSE(aspi::GetIspStatus(Context(), Aspi(), Adapter, Target, status));
    EXPECT_EQ(status, protocol::StatusInIsp);
    EXPECT_EQ(bench->Aspi().ispStatus, protocol::StatusInIsp);

    EXPECT_TRUE(aspi::GetIspStatus(Context(), Aspi(), Adapter, Target, status));
    EXPECT_EQ(status, protocol::StatusBlockWritten);
}

// Every byte of the 528-byte answer must land in DeviceState::infoBlock in place.
TEST_F(AspiCommandTest, ReadDeviceInfoFillsTheInformationBlock) {
    const Bytes info = PatternInfoBlock();
    Use(CommandWorld("", R"("infoBlock": ")" + HexOf(info) + "\""));
    EXPECT_TRUE(aspi::ReadDeviceInfo(Context(), Aspi(), Adapter, Target));
    EXPECT_EQ(Bytes(bench->state->infoBlock.begin(), bench->state->infoBlock.end()), info);
}

// The length 700 and buffer 1024 differ: all 1024 buffer bytes come from the image, while the
// reader keeps only the first 700. Program mode uses sub-code 0xB1 with CDB byte 2 clear.
TEST_F(AspiCommandTest, WriteIspBlockSendsTheImageStart) {
    ASSERT_TRUE(aspi::JumpToIsp(Context(), Aspi(), Adapter, Target));
    ASSERT_TRUE(aspi::WriteIspBlock(Context(), Aspi(), Adapter, Target, image, 700, 1024,
                                    protocol::IspWriteMode::Program));
    const sim::AspiRequestRecord request = bench->sim->AspiRequests().back();
    EXPECT_EQ(request.dataOut, Bytes(image.begin(), image.begin() + 1024));
    EXPECT_EQ(request.block[layout::CdbOffset + 1], 0xB1);
    EXPECT_EQ(request.block[layout::CdbOffset + 2], 0);
    // The reader keeps the first 700 bytes as its firmware.
    EXPECT_EQ(bench->sim->ReaderState(0).firmware, Bytes(image.begin(), image.begin() + 700));
}

// The first call asks for 1500 bytes of a 1024-byte image. The second has 70000 bytes of image, so
// its refusal rests on the length 65537 itself. Neither may reach the library.
TEST_F(AspiCommandTest, WriteIspBlockRefusesALengthBeyondTheImage) {
    const Bytes shortImage(1024, 0xAA);
    EXPECT_FALSE(aspi::WriteIspBlock(Context(), Aspi(), Adapter, Target, shortImage, 1500, 1536,
                                     protocol::IspWriteMode::Program));
    EXPECT_FALSE(aspi::WriteIspBlock(Context(), Aspi(), Adapter, Target, Bytes(70000), 65537, 66048,
                                     protocol::IspWriteMode::Program));
    EXPECT_TRUE(bench->sim->AspiRequests().empty());
}

// Caller-supplied bytes serve only for a write (flags 0x11) whose buffer length equals the 512
// bytes given; a shorter or longer buffer, or a receiving request, is refused before sending.
TEST_F(AspiCommandTest, CallersBytesThatCannotServeAreNotSent) {
    const Bytes cdb{0x06, 0xB1, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::size_t dataSize;
    };
    const Case cases[] = {
        {"shorter than the buffer", 0x11, 1024},
        {"longer than the buffer", 0x11, 256},
        {"a buffer that receives data", 0x09, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const aspi::RequestSetup setup{.adapter = Adapter,
                                       .target = Target,
                                       .flags = c.flags,
                                       .cdb = cdb,
                                       .bufferLength = static_cast<std::uint32_t>(c.dataSize),
                                       .buffer = aspi::DataBuffer::CallersBytes,
                                       .dataSize = c.dataSize,
                                       .output = std::span(image).first(512)};
        EXPECT_FALSE(aspi::SendRequest(Context(), Aspi(), setup));
    }
    EXPECT_TRUE(bench->sim->AspiRequests().empty());
}

// Each request is recorded but not posted, and no sleep happens, so the sender does not poll a
// request that will never complete.
TEST_F(AspiCommandTest, ARequestRefusedAtOnceDoesNotWait) {
    // Adapter 5 does not exist: ASPI refuses the request without posting it.
    Use(CommandWorld(R"("refuseInvalidAdapter": true)"));
    std::uint8_t status = 0;
    EXPECT_FALSE(aspi::JumpToIsp(Context(), Aspi(), 5, 0));
    EXPECT_FALSE(aspi::GetIspStatus(Context(), Aspi(), 5, 0, status));
    EXPECT_FALSE(aspi::Inquiry(Context(), Aspi(), 5, 0, Identities()));
    EXPECT_TRUE(bench->sim->Sleeps().empty());
    const auto sent = bench->sim->AspiRequests();
    ASSERT_EQ(sent.size(), 3u);
    for (const sim::AspiRequestRecord& request : sent) EXPECT_FALSE(request.posted);
}

// After UnloadAspi no request reaches the library at all.
TEST_F(AspiCommandTest, RequestsWithoutTheLibraryFail) {
    aspi::UnloadAspi(Aspi());
    EXPECT_FALSE(aspi::JumpToIsp(Context(), Aspi(), Adapter, Target));
    EXPECT_FALSE(aspi::ReadDeviceInfo(Context(), Aspi(), Adapter, Target));
    EXPECT_TRUE(bench->sim->AspiRequests().empty());
}

TEST_F(AspiCommandTest, InquiryMatchRule) {
    struct Case {
        const char* name;
        std::string world;
        std::function<void(image::DeviceConfig&)> configure;
        bool matches;
    };
    const auto keep = [](image::DeviceConfig&) {};
    const Case cases[] = {
        {"equal to Fb only", CommandWorld(), keep, true},
        {"equal to Fa only", CommandWorld(),
         [](image::DeviceConfig& config) {
             // Swapping moves the reader's identity into Fa and leaves Fb as it was.
             std::swap(config.inquiryIdentityFa, config.inquiryIdentityFb);
         },
         true},
        {"another product", CommandWorld("", "", "Other Reader"), keep, false},
        {"revision is not compared", CommandWorld("", R"("inquiryRevision": "9.99")"), keep, true},
        // Product byte 4 is answer byte 8 + 12 and identity byte 12; product byte 12 is
        // identity byte 20.
        {"a zero byte in both ends the comparison", CommandWorld("", "", "Card\\u0000Reader x"),
         [](image::DeviceConfig& config) {
             // Identity byte 12 lines up with the zero at product byte 4. Byte 20 then differs
             // from the answer ('y' against 'x'), which must not matter once the comparison has
             // stopped.
             config.inquiryIdentityFb[12] = 0;
             config.inquiryIdentityFb[20] = 'y';
         },
         true},
        {"a zero byte in the answer only", CommandWorld("", "", "Card\\u0000Reader"), keep, false},
        {"equal text but completed with an error",
         CommandWorld("", R"("faults": {"aspiStatus": {"Inquiry": 4}})"), keep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.world);
        c.configure(bench->config);
        EXPECT_EQ(aspi::Inquiry(Context(), Aspi(), Adapter, Target, Identities()), c.matches);
        // A match records where the reader answered.
        if (c.matches) {
            EXPECT_EQ(bench->Aspi().matchAdapter, Adapter);
            EXPECT_EQ(bench->Aspi().matchTarget, Target);
        }
    }
}

// Target 4 has no reader, so the earlier match at target 3 must not make the second inquiry
// succeed.
TEST_F(AspiCommandTest, AMatchDoesNotCarryOverToTheNextInquiry) {
    ASSERT_TRUE(aspi::Inquiry(Context(), Aspi(), Adapter, Target, Identities()));
    EXPECT_FALSE(aspi::Inquiry(Context(), Aspi(), Adapter, Target + 1, Identities()));
}

// Here the library completes each request whenever its thread gets to it, so the results
// reach the waiting thread only through the done flag's release and acquire.
TEST_F(AspiCommandTest, ResultsCompletedOnAnotherThreadArePublished) {
    // Each command runs once per round, so call number round + 1 picks its faults. Round 1 gives
    // "GetIspStatus#2": 4 and an ISP status byte of 0x91.
    constexpr int Rounds = 20;
    std::string ispStatus;
    std::string errors;
    for (int round = 0; round < Rounds; ++round) {
        const std::string call = std::to_string(round + 1);
        ispStatus += (round ? ", \"" : "\"") + call + "\": " + std::to_string(0x90 + round);
        if (round % 2 == 1) {
            for (const char* command : {"GetIspStatus", "JumpToIsp", "WriteIspBlock"})
                errors +=
                    std::string(errors.empty() ? "\"" : ", \"") + command + "#" + call + "\": 4";
        }
    }
    const Bytes info = PatternInfoBlock();
    Use(CommandWorld(R"("freeRunning": true)", R"("infoBlock": ")" + HexOf(info) +
                                                   R"(", "faults": {"ispStatus": {)" + ispStatus +
                                                   R"(}, "aspiStatus": {)" + errors + "}}"));
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // Clearing the block and the match each round makes the checks see only what this round's
        // completions wrote.
        bench->state->infoBlock.fill(0);
        bench->Aspi().matchTarget = 0;

        EXPECT_TRUE(aspi::Inquiry(Context(), Aspi(), Adapter, Target, Identities()));
        EXPECT_EQ(bench->Aspi().matchTarget, Target);
        EXPECT_TRUE(aspi::ReadDeviceInfo(Context(), Aspi(), Adapter, Target));
        EXPECT_EQ(Bytes(bench->state->infoBlock.begin(), bench->state->infoBlock.end()), info);
        std::uint8_t status = 0;
        // On odd rounds the command fails, but the status byte still arrives.
        EXPECT_EQ(aspi::GetIspStatus(Context(), Aspi(), Adapter, Target, status), round % 2 == 0);
        EXPECT_EQ(status, 0x90 + round);
        EXPECT_EQ(aspi::JumpToIsp(Context(), Aspi(), Adapter, Target), round % 2 == 0);
        EXPECT_EQ(aspi::WriteIspBlock(Context(), Aspi(), Adapter, Target, image, 512, 512,
                                      protocol::IspWriteMode::Verify),
                  round % 2 == 0);
    }
    EXPECT_EQ(bench->sim->Rejections(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrix::aspi_test
