// What the device says about the length of its answers (the data residue) and how it meets a
// vendor command block that is not one the firmware takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bot_host.h"
#include "core/byte_order.h"

namespace kestrix::gadget::test {
namespace {

Bytes Inquiry(std::uint8_t allocation) {
    return {0x12, 0, 0, 0, allocation, 0};
}
Bytes InfoBlockRead() {
    Bytes cdb = Cdb12(0xFF, 0x03);
    core::PutBe32(cdb, 2, 0x04A55A30);
    cdb[8] = 1;  // one block
    return cdb;
}
// `cdb` cut or zero-extended to `length` bytes.
Bytes Resized(Bytes cdb, std::size_t length) {
    cdb.resize(length, 0);
    return cdb;
}
Bytes With(Bytes cdb, std::size_t offset, std::uint8_t value) {
    cdb[offset] = value;
    return cdb;
}

struct ResidueCase {
    const char* name;
    std::function<Bytes()> cdb;
    std::uint32_t hostLength;
    std::uint32_t answer;  // the bytes of the answer, ahead of the padding
};

class Residue : public ::testing::TestWithParam<ResidueCase> {};

// The device pads a transfer longer than its answer with zeros and reports the difference.
TEST_P(Residue, IsTheRequestedLengthLessTheAnswer) {
    const ResidueCase& c = GetParam();
    BotHost host(ReaderWithSlots(2));
    const Exchange exchange = host.Run(c.cdb(), Flow::In, c.hostLength);
    EXPECT_EQ(exchange.status, CommandStatus::Passed);
    EXPECT_EQ(exchange.residue, c.hostLength - c.answer);
    ASSERT_EQ(exchange.dataIn.size(), c.hostLength);
    EXPECT_TRUE(std::all_of(exchange.dataIn.begin() + c.answer, exchange.dataIn.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Residue,
    ::testing::Values(
        ResidueCase{"InfoExact", ReadDeviceInfoCdb, 528, 528},
        ResidueCase{"InfoAskedWithABlock", ReadDeviceInfoCdb, 65536, 528},
        ResidueCase{"IspStatusAsPassThroughAsks", GetIspStatusCdb, 8, 1},
        ResidueCase{"IspStatusAsPortDriverAsks", GetIspStatusCdb, 28, 1},
        ResidueCase{"SlotCount", [] { return Cdb12(0xFF, 0x02); }, 8, 1},
        ResidueCase{"BlockReadExact", InfoBlockRead, 512, 512},
        ResidueCase{"BlockReadLonger", InfoBlockRead, 4096, 512},
        // A kernel asks 36 bytes while probing and must see no residue: one where the whole
        // answer came makes a Linux host ignore this device's residues from then on.
        ResidueCase{"InquiryAsAKernelProbes", [] { return Inquiry(36); }, 36, 36},
        ResidueCase{"InquiryAllocationBeyondTheData", [] { return Inquiry(96); }, 96, 36},
        ResidueCase{"InquiryAllocationShort", [] { return Inquiry(5); }, 5, 5}),
    [](const ::testing::TestParamInfo<ResidueCase>& info) { return info.param.name; });

TEST(ResidueDetail, InfoBlockLeadsThePadding) {
    BotHost host(ReaderWithSlots(1));
    const Exchange exchange = host.Run(ReadDeviceInfoCdb(), Flow::In, 65536);
    const reader::InfoBlock block = host.Units().Model().InfoAnswer();
    ASSERT_EQ(exchange.residue, 65008u);
    EXPECT_EQ(Bytes(exchange.dataIn.begin(), exchange.dataIn.begin() + 528),
              Bytes(block.begin(), block.end()));
}

struct BlockCase {
    const char* name;
    std::function<Bytes()> cdb;
    Flow flow;
    std::uint32_t hostLength;
    const char* sense;  // after the command, as "key/asc/ascq"
    const char* why;    // in the recorded refusal
};

class VendorBlock : public ::testing::TestWithParam<BlockCase> {};

// A block the firmware refuses moves no data: the host's whole transfer is residue, the
// reader's state is untouched and the refusal is recorded.
TEST_P(VendorBlock, RefusedWithSense) {
    const BlockCase& c = GetParam();
    BotHost host(ReaderWithSlots(1));
    const Bytes dataOut = c.flow == Flow::Out ? Bytes(c.hostLength, 0x5A) : Bytes{};
    const Exchange exchange = host.Run(c.cdb(), c.flow, c.hostLength, dataOut);
    EXPECT_EQ(exchange.result, ServeResult::Served);
    EXPECT_EQ(exchange.status, CommandStatus::Failed);
    EXPECT_EQ(exchange.residue, c.hostLength);
    EXPECT_TRUE(exchange.events.empty());
    EXPECT_EQ(host.Sense(), c.sense);
    ASSERT_EQ(host.Units().Rejections().size(), 1u);
    EXPECT_NE(host.Units().Rejections()[0].find(c.why), std::string::npos)
        << host.Units().Rejections()[0];
    EXPECT_EQ(host.Run(GetIspStatusCdb(), Flow::In, 8).dataIn.at(0), 0x00)
        << "the ISP loader must not have started";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VendorBlock,
    ::testing::Values(
        // Each vendor block is 12 bytes; the answer to any other length is the same.
        BlockCase{"InfoIn6Bytes", [] { return Resized(ReadDeviceInfoCdb(), 6); }, Flow::In, 528,
                  "05/24/00", "in a block of"},
        BlockCase{"InfoIn10Bytes", [] { return Resized(ReadDeviceInfoCdb(), 10); }, Flow::In, 528,
                  "05/24/00", "in a block of"},
        BlockCase{"InfoIn16Bytes", [] { return Resized(ReadDeviceInfoCdb(), 16); }, Flow::In, 528,
                  "05/24/00", "in a block of"},
        BlockCase{"InfoWithoutFlag", [] { return With(ReadDeviceInfoCdb(), 8, 0x00); }, Flow::In,
                  528, "05/24/00", "without its flag byte"},
        BlockCase{"InfoWithAnotherFlag", [] { return With(ReadDeviceInfoCdb(), 8, 0x08); },
                  Flow::In, 528, "05/24/00", "without its flag byte"},
        BlockCase{"JumpWithoutFlag", [] { return With(JumpToIspCdb(), 4, 0x00); }, Flow::None, 0,
                  "05/24/00", "without its flag byte"},
        BlockCase{"JumpIn16Bytes", [] { return Resized(JumpToIspCdb(), 16); }, Flow::None, 0,
                  "05/24/00", "in a block of"},
        BlockCase{"StatusWithoutFlag", [] { return With(GetIspStatusCdb(), 4, 0x00); }, Flow::In, 8,
                  "05/24/00", "without its flag byte"},
        BlockCase{"SlotCountIn10Bytes", [] { return Resized(Cdb12(0xFF, 0x02), 10); }, Flow::In, 8,
                  "05/24/00", "in a block of"},
        BlockCase{"IspBlockIn16Bytes",
                  [] {
                      Bytes cdb = Resized(Cdb12(0x06, 0xB1), 16);
                      cdb[5] = 0x02;  // L = 512
                      cdb[6] = 1;     // one unit
                      return cdb;
                  },
                  Flow::Out, 512, "05/24/00", "in a block of"},
        // An unknown sub-command stays an unknown operation, whatever its length.
        BlockCase{"UnknownSubCommand", [] { return Cdb12(0x06, 0x77); }, Flow::In, 8, "05/20/00",
                  "unknown command"},
        BlockCase{"UnknownSubCommandIn10Bytes", [] { return Resized(Cdb12(0x06, 0x77), 10); },
                  Flow::In, 8, "05/20/00", "unknown command"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(VendorBlockDetail, JumpWithTheOtherTransportsFlagsStartsTheLoader) {
    BotHost host(ReaderWithSlots(1));
    // 06 BF 00 00 08 08: the block of the port driver and ASPI transports.
    EXPECT_EQ(host.Run(With(JumpToIspCdb(), 5, 0x08), Flow::None, 0).status, CommandStatus::Passed);
    EXPECT_EQ(host.Run(GetIspStatusCdb(), Flow::In, 8).dataIn.at(0), 0x9C);
}

}  // namespace
}  // namespace kestrix::gadget::test
