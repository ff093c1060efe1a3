/*
 * Checks the exact bytes of each request the programs send: 12-byte vendor commands, driver-family
 * commands, the request layouts of two port drivers, and the self-driver requests. Each Encoding
 * case pairs a builder lambda with the expected hex, and one parameterized test compares them
 * through Hex. The families are separate instantiations, so a case name only has to be unique
 * within its family. PaddedLength, which sizes an ISP block to whole 512-byte units, is tested
 * last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device/hex.h"
#include "protocol/info_block.h"
#include "protocol/port_driver_request.h"
#include "protocol/self_driver_request.h"
#include "protocol/vendor_commands.h"

namespace kestrix::protocol_test {
namespace {

using namespace kestrix::protocol;
using device_test::Hex;

struct EncodingCase {
    const char* name;
    // A std::function lets builders that return arrays of different sizes share one parameter
    // type; V turns each array into a vector.
    std::function<std::vector<std::uint8_t>()> build;
    const char* bytes;
};

// Copies a fixed-size array into a vector, so every builder returns the type Hex is called with
// here.
template <std::size_t N>
std::vector<std::uint8_t> V(const std::array<std::uint8_t, N>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, MatchesTheWireBytes) {
    EXPECT_EQ(Hex(GetParam().build()), GetParam().bytes);
}

// Gives each case its own name as the test suffix, which gtest requires to be letters, digits and
// underscores.
std::string CaseName(const ::testing::TestParamInfo<EncodingCase>& info) {
    return info.param.name;
}

// In the ISP write, the mode sets bytes 1 and 2: b2 01 for Verify, b1 00 for Program. The third
// argument goes little-endian into bytes 4 and 5 (0x1234 gives 34 12). The fourth goes into byte 6
// in 512-byte units: 0x1400 gives 0x0a, 0x2000 gives 0x10. The two JumpToIsp forms differ only in
// byte 5.
INSTANTIATE_TEST_SUITE_P(
    VendorFamily, Encoding,
    ::testing::Values(
        EncodingCase{"ReadDeviceInfo", [] { return V(ReadDeviceInfoCdb()); },
                     "06 05 00 00 00 00 00 00 80 00 00 00"},
        EncodingCase{"JumpToIspDriveLetter",
                     [] { return V(JumpToIspCdb(JumpToIspForm::DriveLetter)); },
                     "06 bf 00 00 08 00 00 00 00 00 00 00"},
        EncodingCase{"JumpToIspExtended", [] { return V(JumpToIspCdb(JumpToIspForm::Extended)); },
                     "06 bf 00 00 08 08 00 00 00 00 00 00"},
        EncodingCase{"GetIspStatus", [] { return V(GetIspStatusCdb()); },
                     "06 b0 00 00 08 00 00 00 00 00 00 00"},
        EncodingCase{"WriteIspBlockVerify",
                     [] { return V(WriteIspBlockCdb(IspWriteMode::Verify, 0x5C, 0x1234, 0x1400)); },
                     "06 b2 01 5c 34 12 0a 00 00 00 00 00"},
        EncodingCase{"WriteIspBlockProgram",
                     [] { return V(WriteIspBlockCdb(IspWriteMode::Program, 0, 0x2000, 0x2000)); },
                     "06 b1 00 00 00 20 10 00 00 00 00 00"},
        // A full 64 KiB block: L travels as its low 16 bits, 128 units.
        EncodingCase{"WriteIspBlockWhole",
                     [] { return V(WriteIspBlockCdb(IspWriteMode::Program, 7, 0x10000, 0x10000)); },
                     "06 b1 00 07 00 00 80 00 00 00 00 00"}),
    CaseName);

// Here the block address appears most significant byte first, in bytes 2 to 5. ReadBlocksAlt
// differs from ReadBlocks only in its second byte. The 12-byte inquiry asks for 0x24 bytes, while
// the 6-byte ASPI inquiry asks for 0x28.
INSTANTIATE_TEST_SUITE_P(
    DriverFamily, Encoding,
    ::testing::Values(
        EncodingCase{"GetDeviceCount", [] { return V(GetDeviceCountCdb()); },
                     "ff 01 00 00 00 00 00 00 00 00 00 00"},
        EncodingCase{"GetSlotCount", [] { return V(GetSlotCountCdb()); },
                     "ff 02 00 00 00 00 00 00 00 00 00 00"},
        EncodingCase{"ReadBlocks", [] { return V(ReadBlocksCdb(InfoBlockAddress, 1)); },
                     "ff 03 04 a5 5a 30 00 00 01 00 00 00"},
        EncodingCase{"ReadBlocksAlt", [] { return V(ReadBlocksAltCdb(InfoBlockAddress, 1)); },
                     "ff 13 04 a5 5a 30 00 00 01 00 00 00"},
        EncodingCase{"InquiryDrive", [] { return V(InquiryCdb(0)); },
                     "12 00 00 00 24 00 00 00 00 00 00 00"},
        EncodingCase{"InquiryAspi", [] { return V(AspiInquiryCdbBytes()); }, "12 00 00 00 28 00"}),
    CaseName);

// Each request is 16 bytes. The opcode is a little-endian word in bytes 0 to 3, the address or ISP
// offset is little-endian in bytes 4 to 7, and the count or write mode sits in byte 8. The device
// number is in byte 11, and the last argument is a little-endian word in bytes 12 to 15
// (0x11223344 gives 44 33 22 11).
INSTANTIATE_TEST_SUITE_P(
    PortDriverA, Encoding,
    ::testing::Values(
        EncodingCase{"ReadBlocksAlt",
                     [] {
                         return V(port_driver_a::ReadBlocksAltRequest(1, InfoBlockAddress, 1,
                                                                      0x11223344));
                     },
                     "1f 00 00 00 30 5a a5 04 01 00 00 01 44 33 22 11"},
        EncodingCase{
            "ReadBlocks",
            [] { return V(port_driver_a::ReadBlocksRequest(0, InfoBlockAddress, 1, 0x10000)); },
            "01 00 00 00 30 5a a5 04 01 00 00 00 00 00 01 00"},
        EncodingCase{
            "WriteBlocks",
            [] { return V(port_driver_a::WriteBlocksRequest(0, InfoBlockAddress, 1, 0x10000)); },
            "20 00 00 00 30 5a a5 04 01 00 00 00 00 00 01 00"},
        // Device count always names device 0.
        EncodingCase{"GetDeviceCount",
                     [] { return V(port_driver_a::GetDeviceCountRequest(0x10000)); },
                     "0a 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"},
        // The slot count of device 2: only the top byte of the addressing word is set.
        EncodingCase{"GetSlotCount",
                     [] { return V(port_driver_a::GetSlotCountRequest(2, 0x10000)); },
                     "0b 00 00 00 00 00 00 00 00 00 00 02 00 00 01 00"},
        EncodingCase{"ReadFirmwareRevision",
                     [] { return V(port_driver_a::ReadFirmwareRevisionRequest(3, 0x10000)); },
                     "1a 00 00 00 00 00 00 00 00 00 00 03 00 00 01 00"},
        EncodingCase{"JumpToIsp", [] { return V(port_driver_a::JumpToIspRequest(0, 0x10000)); },
                     "14 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"},
        EncodingCase{"GetIspStatus",
                     [] { return V(port_driver_a::GetIspStatusRequest(1, 0x10000)); },
                     "15 00 00 00 00 00 00 00 00 00 00 01 00 00 01 00"},
        EncodingCase{"WriteIspBlock",
                     [] {
                         return V(port_driver_a::WriteIspBlockRequest(1, 700, IspWriteMode::Verify,
                                                                      0x10000));
                     },
                     "16 00 00 00 bc 02 00 00 01 00 00 01 00 00 01 00"}),
    CaseName);

// The count requests keep driver A's 16-byte layout but use opcodes 01 and 02. Requests that carry
// a CDB are 40 bytes. They start with opcode 03 and the first argument in byte 4, followed by the
// CDB padded to 16 bytes. Byte 28 is 01 for the device-info and status reads, 02 for the write and
// 00 for the jump. Then come the data length (0x210 = 528, 0x1c = 28, 0x400 = 1024) and the last
// argument.
INSTANTIATE_TEST_SUITE_P(
    PortDriverB, Encoding,
    ::testing::Values(
        EncodingCase{"GetDeviceCount",
                     [] { return V(port_driver_b::GetDeviceCountRequest(0x10000)); },
                     "01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"},
        EncodingCase{"GetSlotCount",
                     [] { return V(port_driver_b::GetSlotCountRequest(2, 0x10000)); },
                     "02 00 00 00 00 00 00 00 00 00 00 02 00 00 01 00"},
        EncodingCase{"ReadDeviceInfo",
                     [] { return V(port_driver_b::ReadDeviceInfoRequest(1, 0, 0x10000)); },
                     "03 00 00 00 01 00 00 00 00 00 00 00 "
                     "06 05 00 00 00 00 00 00 80 00 00 00 00 00 00 00 "
                     "01 00 00 00 10 02 00 00 00 00 01 00"},
        EncodingCase{"JumpToIsp", [] { return V(port_driver_b::JumpToIspRequest(2, 0x10000)); },
                     "03 00 00 00 02 00 00 00 00 00 00 00 "
                     "06 bf 00 00 08 08 00 00 00 00 00 00 00 00 00 00 "
                     "00 00 00 00 00 00 00 00 00 00 01 00"},
        EncodingCase{"GetIspStatus",
                     [] { return V(port_driver_b::GetIspStatusRequest(0, 0x10000)); },
                     "03 00 00 00 00 00 00 00 00 00 00 00 "
                     "06 b0 00 00 08 00 00 00 00 00 00 00 00 00 00 00 "
                     "01 00 00 00 1c 00 00 00 00 00 01 00"},
        EncodingCase{"WriteIspBlock",
                     [] {
                         // The 700-byte image is written in the CDB as bc 02 and as 02 units of
                         // 512, while the request's own length field carries the 1024 given here.
                         return V(port_driver_b::WriteIspBlockRequest(1, 0, IspWriteMode::Program,
                                                                      0x5C, 700, 1024, 0x10000));
                     },
                     "03 00 00 00 01 00 00 00 00 00 00 00 "
                     "06 b1 00 5c bc 02 02 00 00 00 00 00 00 00 00 00 "
                     "02 00 00 00 00 04 00 00 00 00 01 00"}),
    CaseName);

// Under the Windows CTL_CODE layout the function number starts at bit 2, so neighbouring functions
// give codes 4 apart, as these three are.
TEST(SelfDriverRequest, CodesComeFromDeviceTypeAndFunction) {
    EXPECT_EQ(self_driver::IoctlJumpToIsp, 0x222004u);
    EXPECT_EQ(self_driver::IoctlGetIspStatus, 0x222008u);
    EXPECT_EQ(self_driver::IoctlWriteIspBlock, 0x22200Cu);
}

TEST(SelfDriverRequest, CarriesCodeLengthModeAnswerAndData) {
    // Filling the buffer with 0xEE first makes any byte the builder leaves untouched show up in
    // the checks.
    std::vector<std::uint8_t> request(self_driver::RequestSize, 0xEE);
    const std::vector<std::uint8_t> data{0xAA, 0xBB, 0xCC};
    self_driver::BuildWriteIspBlockRequest(
        std::span<std::uint8_t, self_driver::RequestSize>(request.data(), request.size()), data,
        IspWriteMode::Verify, 0x00120000);
    // The fields are the code, the data length 3, the mode (1 for Verify) and 0x00120000, each
    // little-endian, followed by the data at byte 16.
    EXPECT_EQ(Hex(std::span(request).first(19)),
              "0c 20 22 00 03 00 00 00 01 00 00 00 00 00 12 00 aa bb cc");
    // The rest of the data area is zero, not what the buffer held.
    EXPECT_TRUE(std::all_of(request.begin() + 19, request.end(), [](auto b) { return b == 0; }));

    // The same buffer still holds the write request. The status request must therefore zero the
    // length, the mode and the old data bytes, not only set its own fields.
    self_driver::BuildGetIspStatusRequest(
        std::span<std::uint8_t, self_driver::RequestSize>(request.data(), request.size()),
        0x00130000);
    EXPECT_EQ(Hex(std::span(request).first(19)),
              "08 20 22 00 00 00 00 00 00 00 00 00 00 00 13 00 00 00 00");
    EXPECT_TRUE(std::all_of(request.begin() + 16, request.end(), [](auto b) { return b == 0; }));
}

struct PaddingCase {
    std::uint32_t length;
    std::uint32_t padded;
};

class Padding : public ::testing::TestWithParam<PaddingCase> {};

// Lengths round up to whole 512-byte units and are capped at 0x10000. For example, 700 gives 1024,
// 0xFE01 rounds to 0x10000, and 0xFFFFFFFF also gives 0x10000 instead of wrapping.
TEST_P(Padding, RoundsUpToWholeUnits) {
    EXPECT_EQ(PaddedLength(GetParam().length), GetParam().padded);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Padding,
                         ::testing::Values(PaddingCase{1, 512}, PaddingCase{512, 512},
                                           PaddingCase{513, 1024}, PaddingCase{700, 1024},
                                           PaddingCase{0x1234, 0x1400},
                                           PaddingCase{0xFE01, 0x10000},
                                           PaddingCase{0x10000, 0x10000},
                                           PaddingCase{0xFFFFFFFF, 0x10000}));

}  // namespace
}  // namespace kestrix::protocol_test
