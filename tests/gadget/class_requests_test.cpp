/*
 * Checks the control side of the Bulk-Only function. ParseSetup reads an 8-byte setup packet into
 * its fields, and AnswerControlRequest decides the reply, data and device action for a class
 * request, given a max LUN of 3. Get Max LUN and the Bulk-Only reset are answered only when every
 * field matches. Any other packet stalls and asks nothing of the device.
 */
#include <gtest/gtest.h>

#include <array>

#include "gadget/class_requests.h"

namespace kestrix::gadget::test {
namespace {

TEST(SetupPacket, GoldenBytesParse) {
    // The 16-bit value, index and length follow as little-endian pairs, and the set top bit of
    // 0xA1 marks the device-to-host direction.
    const std::array<std::uint8_t, 8> bytes = {
        0xA1,        // class request to an interface, device to host
        0xFE,        // Get Max LUN
        0x00, 0x00,  // value 0
        0x02, 0x00,  // interface 2
        0x01, 0x00,  // one byte
    };
    const SetupPacket packet = ParseSetup(bytes);
    EXPECT_EQ(packet.requestType, 0xA1);
    EXPECT_EQ(packet.request, 0xFE);
    EXPECT_EQ(packet.value, 0);
    EXPECT_EQ(packet.index, 2);
    EXPECT_EQ(packet.length, 1);
    EXPECT_TRUE(packet.IsDeviceToHost());
}

struct ControlCase {
    const char* name;
    // Positions follow requestType, request, value, index, length, as the case names below show.
    SetupPacket packet;
    ControlReply reply;
    std::vector<std::uint8_t> data;
    ControlAction action;
};

class ControlRequests : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlRequests, Answer) {
    const ControlCase& c = GetParam();
    // The 3 passed here is the byte Get Max LUN must return.
    const ControlAnswer answer = AnswerControlRequest(c.packet, 3);
    EXPECT_EQ(answer.reply, c.reply);
    EXPECT_EQ(answer.data, c.data);
    EXPECT_EQ(answer.action, c.action);
}

// Get Max LUN is answered only on interface 0, device to host, with a length of exactly 1. Reset
// is acknowledged, and asks for a device reset, only with value and length zero. Anything else,
// including the unknown request 0xFC, stalls.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlRequests,
    ::testing::Values(
        ControlCase{
            "GetMaxLun", {0xA1, 0xFE, 0, 0, 1}, ControlReply::SendData, {3}, ControlAction::None},
        ControlCase{"Reset",
                    {0x21, 0xFF, 0, 0, 0},
                    ControlReply::Acknowledge,
                    {},
                    ControlAction::ResetDevice},
        ControlCase{
            "ResetWithData", {0x21, 0xFF, 0, 0, 1}, ControlReply::Stall, {}, ControlAction::None},
        ControlCase{
            "ResetWithValue", {0x21, 0xFF, 1, 0, 0}, ControlReply::Stall, {}, ControlAction::None},
        ControlCase{"GetMaxLunOtherInterface",
                    {0xA1, 0xFE, 0, 1, 1},
                    ControlReply::Stall,
                    {},
                    ControlAction::None},
        ControlCase{"GetMaxLunTwoBytes",
                    {0xA1, 0xFE, 0, 0, 2},
                    ControlReply::Stall,
                    {},
                    ControlAction::None},
        ControlCase{"GetMaxLunWrongDirection",
                    {0x21, 0xFE, 0, 0, 1},
                    ControlReply::Stall,
                    {},
                    ControlAction::None},
        ControlCase{"UnknownClassRequest",
                    {0xA1, 0xFC, 0, 0, 1},
                    ControlReply::Stall,
                    {},
                    ControlAction::None}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrix::gadget::test
