#include <gtest/gtest.h>

#include <vector>

#include "gadget/ffs_descriptors.h"
#include "gadget/functionfs.h"

namespace kestrix::gadget::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FunctionFsBlobs, DescriptorsGoldenBytes) {
    const Bytes expected = {
        0x03, 0x00, 0x00, 0x00,  // magic: descriptors, version 2
        0x42, 0x00, 0x00, 0x00,  // length 66
        0x03, 0x00, 0x00, 0x00,  // flags: full-speed and high-speed descriptors
        0x03, 0x00, 0x00, 0x00,  // 3 full-speed descriptors
        0x03, 0x00, 0x00, 0x00,  // 3 high-speed descriptors
        // Full speed.
        0x09, 0x04,  // interface descriptor, 9 bytes
        0x00, 0x00,  // interface 0, alternate setting 0
        0x02,        // two endpoints
        0x08, 0x06,  // mass storage, SCSI transparent command set
        0x50,        // Bulk-Only Transport
        0x01,        // interface string 1
        0x07, 0x05,  // endpoint descriptor, 7 bytes
        0x81, 0x02,  // endpoint 1 in, bulk
        0x40, 0x00,  // 64-byte packets
        0x00,        // interval
        0x07, 0x05,  // endpoint descriptor
        0x02, 0x02,  // endpoint 2 out, bulk
        0x40, 0x00,  // 64-byte packets
        0x00,        // interval
        // High speed: the same with 512-byte packets.
        0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06, 0x50, 0x01,  //
        0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00,              //
        0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00,              //
    };
    const auto blob = MassStorageDescriptors();
    EXPECT_EQ(Bytes(blob.begin(), blob.end()), expected);
}

TEST(FunctionFsBlobs, StringsGoldenBytes) {
    const Bytes expected = {
        0x02, 0x00, 0x00, 0x00,        // magic: strings
        0x17, 0x00, 0x00, 0x00,        // length 23
        0x01, 0x00, 0x00, 0x00,        // one string
        0x01, 0x00, 0x00, 0x00,        // in one language
        0x09, 0x04,                    // US English
        'R',  'e',  'a',  'd',  0x00,  // the interface string, zero-terminated
    };
    EXPECT_EQ(MassStorageStrings("Read"), expected);
}

TEST(FunctionFsBlobs, StringEndsAtAZeroByte) {
    const Bytes blob = MassStorageStrings(std::string_view("AB\0CD", 5));
    EXPECT_EQ(blob.size(), 16u + 2 + 3);
    EXPECT_EQ(blob.back(), 0x00);
    EXPECT_EQ(blob[blob.size() - 2], 'B');
}

}  // namespace
}  // namespace kestrix::gadget::test

namespace kestrix::gadget::test {
namespace {

TEST(FunctionFsEvents, GoldenBytesParse) {
    const std::vector<std::uint8_t> bytes = {
        // A setup request.
        0x21, 0xFF,        // class request to the interface: Bulk-Only reset
        0x00, 0x00,        // value
        0x00, 0x00,        // interface 0
        0x00, 0x00,        // no data
        0x04,              // event type: setup
        0x00, 0x00, 0x00,  // padding
        // The function was enabled (the setup area is unused).
        0, 0, 0, 0, 0, 0, 0, 0,  //
        0x02,                    // event type: enable
        0x00, 0x00, 0x00,        // padding
        0x01, 0x02,              // a cut-off third event is left out
    };
    const std::vector<FfsEvent> events = ParseFfsEvents(bytes);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, static_cast<std::uint8_t>(FfsEventType::Setup));
    EXPECT_EQ(events[0].setup.requestType, 0x21);
    EXPECT_EQ(events[0].setup.request, 0xFF);
    EXPECT_EQ(events[1].type, static_cast<std::uint8_t>(FfsEventType::Enable));
    EXPECT_STREQ(FfsEventName(events[1].type), "enable");
    EXPECT_STREQ(FfsEventName(0x7F), "unknown");
}

}  // namespace
}  // namespace kestrix::gadget::test
