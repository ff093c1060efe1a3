// The thirteen ways host and device can see a command's data, each with a command that
// makes the device see it that way.

#include <gtest/gtest.h>

#include <functional>

#include "bot_host.h"

namespace kestrix::gadget::test {
namespace {

// CDBs by the data their command means to move.
Bytes NoData() {
    return {0x1E, 0, 0, 0, 0x01, 0};
}  // PREVENT MEDIUM REMOVAL
Bytes RequestSense18() {
    return {0x03, 0, 0, 0, 18, 0};
}
Bytes DeviceInfo() {
    return ReadDeviceInfoCdb();
}
Bytes Inquiry36() {
    return {0x12, 0, 0, 0, 36, 0};
}
// An ISP block of `units` × 512 bytes carrying L = units × 512.
Bytes IspProgram(std::uint8_t units) {
    Bytes cdb = Cdb12(0x06, 0xB1);
    const std::uint32_t length = units * 512u;
    cdb[4] = static_cast<std::uint8_t>(length);
    cdb[5] = static_cast<std::uint8_t>(length >> 8);
    cdb[6] = units;
    return cdb;
}

enum class Loader : std::uint8_t { Idle, Started };

Bytes IspOneUnit() {
    return IspProgram(1);
}
Bytes IspTwoUnits() {
    return IspProgram(2);
}

struct FlowCase {
    const char* name;
    std::function<Bytes()> cdb;
    Flow flow;
    std::uint32_t length;
    std::uint32_t hostSends;  // bytes of data-out the host sends
    Loader loader;            // Started: the ISP loader is started first
    CommandStatus status;
    std::uint32_t residue;
    std::size_t dataIn;  // bytes the device sends before its status
    const char* halts;   // the endpoints the device halts
};

class ThirteenCases : public ::testing::TestWithParam<FlowCase> {};

TEST_P(ThirteenCases, DataResidueAndStatus) {
    const FlowCase& c = GetParam();
    BotHost host(ReaderWithSlots(1));
    if (c.loader == Loader::Started) {
        ASSERT_EQ(host.Run(JumpToIspCdb(), Flow::None, 0).status, CommandStatus::Passed);
    }
    const Exchange exchange = host.Run(c.cdb(), c.flow, c.length, Bytes(c.hostSends, 0x5A));
    EXPECT_EQ(exchange.result, ServeResult::Served);
    ASSERT_TRUE(exchange.status.has_value());
    EXPECT_EQ(*exchange.status, c.status);
    EXPECT_EQ(exchange.residue, c.residue);
    EXPECT_EQ(exchange.dataIn.size(), c.dataIn);
    std::string halts;
    for (const std::string& event : exchange.events) halts += (halts.empty() ? "" : ", ") + event;
    EXPECT_EQ(halts, c.halts);
    // The device took the data the host sent, except after halting bulk-out.
    EXPECT_EQ(host.Pipes().Unread(), halts == "halt out" ? 1u : 0u);
}

using S = CommandStatus;
using F = Flow;
using L = Loader;

INSTANTIATE_TEST_SUITE_P(
    Table, ThirteenCases,
    ::testing::Values(
        // Hn: the host moves no data.
        FlowCase{"C1_NoneNone", NoData, F::None, 0, 0, L::Idle, S::Passed, 0, 0, ""},
        FlowCase{"C2_NoneWantsIn", DeviceInfo, F::None, 0, 0, L::Idle, S::PhaseError, 0, 0, ""},
        FlowCase{"C3_NoneWantsOut", IspOneUnit, F::None, 0, 0, L::Started, S::PhaseError, 0, 0, ""},
        // Hi: the host expects data.
        FlowCase{"C4_InNoData", NoData, F::In, 16, 0, L::Idle, S::Passed, 16, 16, ""},
        FlowCase{"C5_InLessData", RequestSense18, F::In, 96, 0, L::Idle, S::Passed, 78, 96, ""},
        FlowCase{"C6_InSame", DeviceInfo, F::In, 528, 0, L::Idle, S::Passed, 0, 528, ""},
        FlowCase{"C7_InMoreData", Inquiry36, F::In, 8, 0, L::Idle, S::PhaseError, 0, 8, ""},
        FlowCase{"C8_InWantsOut", IspOneUnit, F::In, 512, 0, L::Started, S::PhaseError, 512, 0,
                 "halt in"},
        // Ho: the host sends data.
        FlowCase{"C9_OutNoData", NoData, F::Out, 16, 16, L::Idle, S::Passed, 16, 0, ""},
        FlowCase{"C10_OutWantsIn", DeviceInfo, F::Out, 528, 528, L::Idle, S::PhaseError, 528, 0,
                 "halt out"},
        FlowCase{"C11_OutMoreData", IspOneUnit, F::Out, 1024, 1024, L::Started, S::Passed, 512, 0,
                 ""},
        FlowCase{"C12_OutSame", IspOneUnit, F::Out, 512, 512, L::Started, S::Passed, 0, 0, ""},
        FlowCase{"C13_OutLessData", IspTwoUnits, F::Out, 512, 512, L::Started, S::PhaseError, 0, 0,
                 ""}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return info.param.name; });

TEST(ThirteenCasesDetail, PaddingIsZeros) {
    BotHost host(ReaderWithSlots(1));
    const Exchange exchange = host.Run(RequestSense18(), Flow::In, 96, {});
    ASSERT_EQ(exchange.dataIn.size(), 96u);
    EXPECT_EQ(exchange.dataIn[0], 0x70);
    EXPECT_EQ(Bytes(exchange.dataIn.begin() + 18, exchange.dataIn.end()), Bytes(78, 0));
}

TEST(ThirteenCasesDetail, StatusEchoesTheTag) {
    BotHost host(ReaderWithSlots(1));
    const Exchange first = host.Run(NoData(), Flow::None, 0);
    const Exchange second = host.Run(NoData(), Flow::None, 0);
    ASSERT_TRUE(first.tag && second.tag);
    EXPECT_EQ(*second.tag, *first.tag + 1);
}

TEST(ThirteenCasesDetail, ProgramBlockWithSpareDataStoresTheBlockOnly) {
    BotHost host(ReaderWithSlots(1));
    ASSERT_EQ(host.Run(JumpToIspCdb(), Flow::None, 0).status, CommandStatus::Passed);
    Bytes data(1024, 0x11);
    std::fill(data.begin() + 512, data.end(), 0x22);
    const Exchange exchange = host.Run(IspProgram(1), Flow::Out, 1024, data);
    EXPECT_EQ(exchange.status, CommandStatus::Passed);
    EXPECT_EQ(host.Units().Model().Current().firmware, Bytes(512, 0x11));
}

}  // namespace
}  // namespace kestrix::gadget::test
