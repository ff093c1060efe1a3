#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"

// What reaches the reader: the block each row sends, the waits between the commands, and
// the longest image each row's request can describe.
namespace kestrix::engine_test {
namespace {

const char* const Programmed[] = {"SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]",
                                  "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]",
                                  "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]"};

std::string ProgrammedLog() {
    std::string log;
    for (const char* line : Programmed) log += std::string("\n") + line;
    return log;
}

void FillPattern(std::span<std::uint8_t> bytes, std::uint8_t seed) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
}

class EngineTransfer : public ::testing::TestWithParam<Variant> {};

// A long image first, then a short one over it: what lies past the short image's end in the
// buffers must not travel as part of it, except where the row sends whole 512-byte units of
// the image buffer.
TEST_P(EngineTransfer, SendsTheBlockAsTheRowsRequestCarriesIt) {
    const Variant& variant = GetParam();
    EngineMachine machine(variant, WorldFor(variant));
    ASSERT_TRUE(machine.Discover());
    FillPattern(machine.image, 0x40);
    machine.Program(3000);
    ASSERT_EQ(machine.counters.successCount, 1u) << machine.statusLog;

    constexpr std::uint32_t Length = 700;
    constexpr std::uint32_t Padded = 1024;
    const std::span<std::uint8_t> shortImage = std::span(machine.image).first(Length);
    FillPattern(shortImage, 0x91);
    machine.statusLog.clear();
    // A run gives back the port driver too; each command finds the devices afresh.
    ASSERT_TRUE(machine.Discover());
    machine.ClearRecords();
    machine.Program(Length);

    EXPECT_EQ(machine.statusLog, ProgrammedLog());
    const std::vector<std::uint8_t> image(shortImage.begin(), shortImage.end());
    std::vector<std::uint8_t> imageThenZeros = image;
    imageThenZeros.resize(Padded);
    const std::vector<std::uint8_t> bufferUnits(machine.image.begin(),
                                                machine.image.begin() + Padded);
    ASSERT_EQ(machine.capture.blocks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const IspBlock& block = machine.capture.blocks[i];
        SCOPED_TRACE(i == 0 ? "program" : "verify");
        EXPECT_EQ(block.mode, i);
        EXPECT_EQ(block.length, Length);
        switch (variant.kind) {
            case TransportKind::PassThrough:
                EXPECT_EQ(block.units, Padded / 512);
                EXPECT_EQ(block.inputLength, 80 + Padded);
                EXPECT_EQ(block.outputLength, 80 + Padded);
                EXPECT_EQ(block.data, imageThenZeros);
                break;
            case TransportKind::SelfDriver:
            case TransportKind::PortDriverA:
                EXPECT_EQ(block.units, std::nullopt);
                EXPECT_EQ(block.data, image);
                break;
            case TransportKind::PortDriverB:
            case TransportKind::Aspi:
                EXPECT_EQ(block.units, Padded / 512);
                EXPECT_EQ(block.data, bufferUnits);
                break;
        }
    }
    EXPECT_EQ(machine.sim.ReaderState(variant.selected).firmware, image);
    machine.ExpectNothingHeld();
}

// The command block's length field has 16 bits; the drivers' own requests describe a whole
// 64 KiB image.
TEST_P(EngineTransfer, SendsA64KiBImageOnlyWhereTheRequestCanDescribeIt) {
    const Variant& variant = GetParam();
    const bool describable =
        variant.kind == TransportKind::SelfDriver || variant.kind == TransportKind::PortDriverA;
    EngineMachine machine(variant, WorldFor(variant));
    ASSERT_TRUE(machine.Discover());
    FillPattern(machine.image, 0x17);
    machine.ClearRecords();

    machine.Program(ImageBufferSize);

    if (describable) {
        EXPECT_EQ(machine.statusLog, ProgrammedLog());
        EXPECT_TRUE(machine.Boxes().empty());
        EXPECT_EQ(machine.counters.successCount, 1u);
        ASSERT_EQ(machine.capture.blocks.size(), 2u);
        EXPECT_EQ(machine.capture.blocks[0].length, ImageBufferSize);
        EXPECT_EQ(machine.sim.ReaderState(variant.selected).firmware, machine.image);
    } else {
        const std::vector<std::string> boxes = machine.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].starts_with("error: ")) << boxes[0];
        std::string expectedLog = "\n";
        expectedLog += boxes[0].substr(7);
        EXPECT_EQ(machine.statusLog, expectedLog);
        EXPECT_EQ(machine.Frames(), std::vector<std::string>{"box"});
        EXPECT_EQ(machine.counters.successCount, 0u);
        EXPECT_EQ(machine.counters.errorCount, 0u);
        EXPECT_EQ(machine.counters.totalCount, 0u);
        EXPECT_TRUE(machine.capture.timeline.empty());
        EXPECT_EQ(machine.sim.ReaderState(variant.selected)
                      .calls[static_cast<std::size_t>(reader::Command::JumpToIsp)],
                  0u);
    }
    machine.ExpectNothingHeld();
}

// A host that carries fewer bytes in one command than the block needs has the run refused
// before the jump into ISP mode, with the limit named; a block that fits goes as usual. Only
// the pass-through rows ask: the drivers' requests are no commands of the host's kernel.
TEST_P(EngineTransfer, RefusesABlockTheHostCannotCarryBeforeTheJump) {
    const Variant& variant = GetParam();
    struct Case {
        std::uint32_t limit;
        std::uint32_t length;  // padded to 512 on the pass-through rows
        bool refused;
    };
    const Case cases[] = {
        {4096, 4096, false}, {4096, 4000, false}, {4096, 4097, true}, {4095, 3700, true}};
    const bool asks = variant.kind == TransportKind::PassThrough;
    for (const Case& c : cases) {
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.length) +
                         (verify ? " verify" : " program"));
            EngineMachine machine(variant, WorldFor(variant));
            ASSERT_TRUE(machine.Discover());
            FillPattern(machine.image, 0x31);
            machine.capture.maxTransfer = c.limit;
            machine.ClearRecords();
            if (verify) {
                machine.Verify(c.length);
            } else {
                machine.Program(c.length);
            }
            EXPECT_EQ(machine.capture.limitAsked.size(), asks ? 1u : 0u);
            if (!asks || !c.refused) {
                EXPECT_FALSE(machine.capture.timeline.empty());
                machine.ExpectNothingHeld();
                continue;
            }
            const std::string text =
                "Error!!! The firmware image of " + std::to_string(c.length) +
                " bytes (a block of " + std::to_string((c.length + 511) / 512 * 512) +
                " bytes) cannot be sent in one command: this system carries at most " +
                std::to_string(c.limit) + " bytes in one command!!!";
            EXPECT_EQ(machine.Boxes(), std::vector<std::string>{"error: " + text});
            EXPECT_EQ(machine.statusLog, "\n" + text);
            EXPECT_EQ(machine.Frames(), std::vector<std::string>{"box"});
            EXPECT_TRUE(machine.capture.timeline.empty());
            EXPECT_FALSE(machine.sim.ReaderState(variant.selected).inIsp);
            EXPECT_EQ(machine.counters.totalCount, 0u);
            EXPECT_EQ(machine.counters.errorCount, 0u);
            machine.ExpectNothingHeld();
        }
    }
}

// The host completes an ASPI request while its sender sleeps, so every ASPI command is
// followed by exactly one polling sleep of 100 ms, and the inquiry and the information read
// of the re-identification by one of 10 ms each; the other rows never poll. The library is
// unloaded as the run ends.
TEST_P(EngineTransfer, WaitsAfterTheJumpAndBeforeAspiVerifyTransfers) {
    const Variant& variant = GetParam();
    EngineMachine machine(variant, WorldFor(variant, {{"faults", {{"ispStatus", {{"3", 0x33}}}}}}));
    ASSERT_TRUE(machine.Discover());
    FillPattern(machine.image, 0x23);
    machine.ClearRecords();
    machine.Program(700);
    ASSERT_EQ(machine.counters.successCount, 1u) << machine.statusLog;
    const std::vector<std::string> programmed = machine.capture.timeline;

    ASSERT_TRUE(machine.Discover());
    machine.ClearRecords();
    machine.Verify(700);
    const std::vector<std::string> verified = machine.capture.timeline;

    if (variant.kind == TransportKind::Aspi) {
        EXPECT_EQ(programmed, (std::vector<std::string>{
                                  "sleep 10",   "sleep 10",   "jump",      "sleep 100", "sleep 100",
                                  "status",     "sleep 100",  "program",   "sleep 100", "status",
                                  "sleep 100",  "sleep 3000", "verify",    "sleep 100", "status",
                                  "sleep 100",  "program",    "sleep 100", "status",    "sleep 100",
                                  "sleep 3000", "verify",     "sleep 100", "status",    "sleep 100",
                                  "free"}));
        EXPECT_EQ(verified, (std::vector<std::string>{"sleep 10", "sleep 10", "jump", "sleep 100",
                                                      "sleep 100", "status", "sleep 100", "verify",
                                                      "sleep 100", "status", "sleep 100", "free"}));
    } else {
        EXPECT_EQ(programmed, (std::vector<std::string>{"jump", "sleep 100", "status", "program",
                                                        "status", "verify", "status", "program",
                                                        "status", "verify", "status"}));
        EXPECT_EQ(verified,
                  (std::vector<std::string>{"jump", "sleep 100", "status", "verify", "status"}));
    }
    machine.ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineTransfer, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::engine_test
