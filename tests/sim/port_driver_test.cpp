/*
 * Drives the simulated port drivers through DeviceIoControl on a driver handle. Dialect A (code
 * 0x41) takes 16-byte requests, and dialect B (code 0x42) takes either 16-byte function requests
 * or 40-byte CDB requests. Bulk data never travels in the output buffer. It goes through buffers
 * pinned in the host's address space and named by a token inside the request. The PortDriver
 * fixture therefore keeps every PinnedBuffer alive until the host is replaced. The tests cover
 * device and slot counts, information-block reads, the revision record, the ISP loader, the Memory
 * Stick control block, fault injection, and the rejection reason logged for each malformed
 * request.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/address_space.h"
#include "platform/sim/sim_host.h"
#include "reader/hex_text.h"
#include "reader/info_block.h"
#include "sim/sim_test_support.h"

namespace kestrix::sim {

using reader::BuildInfoBlock;
using reader::FormatHexBytes;
using reader::InfoBlock;
namespace {

using test::Bytes;
using test::InfoAddress;

// Control codes for the two request formats; any other code on a driver handle fails as unknown.
constexpr std::uint32_t DialectA = 0x41;
constexpr std::uint32_t DialectB = 0x42;

// Packs the device index into the top byte, the logical unit into bits 16 to 23 and a low field
// below that; Word(1, 1) is 0x01000001, and Word(1, 0, 1) asks for unit 1 of device 1.
std::uint32_t Word(std::uint32_t device, std::uint32_t low = 0, std::uint32_t unit = 0) {
    return device << 24 | unit << 16 | low;
}

World Win98World(const std::string& firstReaderExtra = "") {
    // Device 0 has slots E and F plus Memory Stick revision strings; device 1 has only slot H, so
    // its unit 1 does not exist.
    return test::MustParse(R"({"os": "win98", "drivers": ["QXDKPDRV", "QX20DISK"], "devices": [
        {"slots": ["E", "F"], "msRevision": "verM1.3a", "msIspRevision": "verI1.00")" +
                           firstReaderExtra + R"(},
        {"slots": ["H"], "serial": "SECOND000002"}]})");
}

class PortDriver : public ::testing::Test {
  protected:
    void Use(World world, const char* driver = "QXDKPDRV") {
        // The pins are cleared before the host is replaced.
        pins_.clear();  // they belong to the host being replaced
        host_ = std::make_unique<SimHost>(std::move(world));
        // The driver name picks which port driver answers; dialect B tests open QX20DISK.
        handle_ = test::OpenDevice(*host_, driver);
        ASSERT_NE(handle_, platform::InvalidHandleValue);
    }
    void SetUp() override { Use(Win98World()); }

    template <std::size_t N>
    bool Send(std::uint32_t code, const std::array<std::uint8_t, N>& request,
              std::size_t outputLength = 8) {
        // The output buffer only satisfies the call's length check; answers are read back from the
        // pinned buffers.
        Bytes output(outputLength);
        std::uint32_t returned = 0;
        return host_->DeviceIoControl(handle_, code, request, output, returned);
    }

    // A pinned buffer and its token.
    std::uint32_t Pin(Bytes& buffer) {
        // Each pin stays registered until pins_ is cleared, so a token stays valid for the life of
        // the host.
        pins_.push_back(std::make_unique<platform::PinnedBuffer>(host_->Memory(), buffer));
        return pins_.back()->Token();
    }

    std::uint8_t StatusA(std::uint32_t device = 0) {
        // The byte is preset to 0xEE so that an answer the driver never writes cannot pass for a
        // real status.
        Bytes answer(1, 0xEE);
        EXPECT_TRUE(Send(DialectA, test::ShortRequest(0x15, 0, Word(device), Pin(answer))));
        return answer[0];
    }

    std::unique_ptr<SimHost> host_;
    platform::Handle handle_ = 0;
    std::vector<std::unique_ptr<platform::PinnedBuffer>> pins_;
};

TEST_F(PortDriver, CountsDevicesAndSlotsInBothDialects) {
    Bytes answer(8);
    const std::uint32_t token = Pin(answer);
    struct Case {
        std::uint32_t code;
        std::uint32_t function;
        std::uint32_t device;
        bool succeeds;
        std::uint8_t count;
    };
    // Function 0x0A gives the device count and 0x0B the slot count of the device in the word;
    // device 2 does not exist and fails, and dialect B's functions 1 and 2 give the same counts.
    const Case cases[] = {
        {DialectA, 0x0A, 0, true, 2},  {DialectA, 0x0B, 0, true, 2}, {DialectA, 0x0B, 1, true, 1},
        {DialectA, 0x0B, 2, false, 0}, {DialectB, 1, 0, true, 2},    {DialectB, 2, 0, true, 2},
        {DialectB, 2, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "code " << c.code << " function " << c.function << " device " << c.device);
        // The answer is refilled with 0xEE on every case, so a stale count cannot pass and the
        // driver must write all eight bytes.
        answer.assign(8, 0xEE);
        EXPECT_EQ(Send(c.code, test::ShortRequest(c.function, 0, Word(c.device), token)),
                  c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(answer, (Bytes{c.count, 0, 0, 0, 0, 0, 0, 0}));
        }
    }
    EXPECT_TRUE(host_->Rejections().empty());
}

TEST_F(PortDriver, FaultsReplaceTheReportedCounts) {
    // deviceCount and slotCount replace the model's answers, and "GetSlotCount#2" fails only the
    // second slot-count call, so the third succeeds again.
    Use(Win98World(
        R"(, "faults": {"deviceCount": 200, "slotCount": 6, "fail": ["GetSlotCount#2"]})"));
    Bytes answer(8);
    const std::uint32_t token = Pin(answer);
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x0A, 0, 0, token)));
    EXPECT_EQ(answer[0], 200);
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x0B, 0, Word(0), token)));
    EXPECT_EQ(answer[0], 6);
    EXPECT_FALSE(Send(DialectA, test::ShortRequest(0x0B, 0, Word(0), token)));
    EXPECT_TRUE(Send(DialectA, test::ShortRequest(0x0B, 0, Word(0), token)));
}

TEST_F(PortDriver, BlockReadsAtTheInformationAddressAnswerTheInformationBlock) {
    // Both read functions return the same block when they name InfoAddress with one block for
    // device 1.
    for (const std::uint32_t function : {0x01u, 0x1Fu}) {
        SCOPED_TRACE(function);
        Bytes block(512);
        ASSERT_TRUE(
            Send(DialectA, test::ShortRequest(function, InfoAddress, Word(1, 1), Pin(block)), 512));
        const InfoBlock expected = BuildInfoBlock(Win98World().devices[1], false);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.begin()));
    }
    Bytes block(512);
    // One past the information address is refused, and the reason shows InfoAddress as 0x4a55a30 +
    // 1.
    EXPECT_FALSE(Send(DialectA, test::ShortRequest(0x1F, InfoAddress + 1, Word(0, 1), Pin(block))));
    EXPECT_TRUE(test::Rejected(*host_, "ReadBlocksAlt of 1 block(s) at 0x4a55a31"));
}

TEST_F(PortDriver, RevisionRecordGoesThroughThePointer) {
    Bytes record(8);
    // The output length is only 1 while the 8-byte record arrives through the pinned buffer.
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x1A, 0, Word(0), Pin(record)), 1));
    EXPECT_EQ(FormatHexBytes(record), "01 02 03 06 05 14 07 01");
}

TEST_F(PortDriver, IspLoaderInDialectA) {
    EXPECT_EQ(StatusA(), 0x00);
    Bytes ignored(1);
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x14, 0, Word(0), Pin(ignored)), 1));
    EXPECT_EQ(StatusA(), 0x9C);
    // The jump applies only to device 0, and device 1 still answers from its main firmware.
    EXPECT_EQ(StatusA(1), 0x00);  // the other reader stays in its firmware

    Bytes image = test::Image(700);
    // The low field carries the image length, 700, and the unit field the mode, 0 to program and 1
    // to verify.
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x16, 700, Word(0, 0), Pin(image)), 0));
    EXPECT_EQ(StatusA(), 0xA5);
    EXPECT_EQ(host_->ReaderState(0).firmware, image);
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x16, 700, Word(0, 1), Pin(image)), 0));
    EXPECT_EQ(StatusA(), 0x5A);
}

TEST_F(PortDriver, MemoryStickControlBlockSwitchesBetweenFirmwareAndIspCode) {
    // A control block starting AA 55 BB 66 toggles device 0 between its main firmware and its
    // Memory Stick ISP code; any other block is only stored.
    Bytes control(512, 0);
    control[0] = 0xAA;
    control[1] = 0x55;
    control[2] = 0xBB;
    control[3] = 0x66;
    const std::uint32_t controlToken = Pin(control);
    Bytes block(512);
    const std::uint32_t blockToken = Pin(block);
    // Reads the information block and returns the eight revision bytes at offset 0xBC, which
    // follow the Memory Stick mode.
    const auto msRevision = [&] {
        EXPECT_TRUE(Send(DialectA, test::ShortRequest(0x1F, InfoAddress, Word(0, 1), blockToken)));
        return FormatHexBytes(std::span(block).subspan(0xBC, 8));
    };
    EXPECT_EQ(msRevision(), "65 76 4d 72 2e 31 61 33");  // verM1.3a

    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x20, InfoAddress, Word(0, 1), controlToken), 0));
    EXPECT_TRUE(host_->ReaderState(0).msInIsp);
    EXPECT_EQ(StatusA(), 0x9C);
    EXPECT_EQ(msRevision(), "65 76 49 72 2e 31 30 30");  // verI1.00

    Bytes msImage = test::Image(300, 9);
    // While the Memory Stick ISP code runs, writes land in msFirmware and not in the main
    // firmware.
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x16, 300, Word(0, 0), Pin(msImage)), 0));
    EXPECT_EQ(StatusA(), 0xA5);
    EXPECT_EQ(host_->ReaderState(0).msFirmware, msImage);
    EXPECT_FALSE(host_->ReaderState(0).programmedLength);  // the main firmware is untouched
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x16, 300, Word(0, 1), Pin(msImage)), 0));
    EXPECT_EQ(StatusA(), 0xA5);  // the Memory Stick ISP code accepts a matching verify block
    Bytes other = test::Image(300, 10);
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x16, 300, Word(0, 1), Pin(other)), 0));
    EXPECT_EQ(StatusA(), 0x33);

    // The same control block sent again switches back, while the loader status stays 0x9C.
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x20, InfoAddress, Word(0, 1), controlToken), 0));
    EXPECT_FALSE(host_->ReaderState(0).msInIsp);
    EXPECT_EQ(StatusA(), 0x9C);

    // Any other block is kept but switches nothing.
    Bytes plain(512, 0x11);
    ASSERT_TRUE(Send(DialectA, test::ShortRequest(0x20, InfoAddress, Word(0, 1), Pin(plain)), 0));
    EXPECT_FALSE(host_->ReaderState(0).msInIsp);
    EXPECT_EQ(host_->ReaderState(0).lastControlBlock, plain);
    // All three control blocks are counted, including the one that switched nothing.
    EXPECT_EQ(host_->ReaderState(0).controlBlocks, 3u);
}

TEST_F(PortDriver, MalformedDialectARequestsFail) {
    Bytes small(100);
    Bytes block(512);
    const std::uint32_t smallToken = Pin(small);
    const std::uint32_t blockToken = Pin(block);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 16> request;
        const char* reason;
    };
    // All cases share one host and no jump is ever sent, so the last case reaches the loader
    // check. Token 0x10 names no pin, the 100-byte pin is too small for a 512-byte block, and
    // device 1 has no unit 1.
    const Case cases[] = {
        {"unknown function", test::ShortRequest(0x99, 0, 0, blockToken),
         "unknown dialect A function 0x99"},
        {"answer buffer not pinned", test::ShortRequest(0x15, 0, 0, 0x00000010),
         "no buffer of 1 bytes"},
        {"block buffer too small", test::ShortRequest(0x1F, InfoAddress, Word(0, 1), smallToken),
         "no buffer of 512 bytes"},
        {"no blocks", test::ShortRequest(0x1F, InfoAddress, Word(0, 0), blockToken), "of 0 blocks"},
        {"ISP block of length 0", test::ShortRequest(0x16, 0, 0, blockToken),
         "WriteIspBlock of length 0"},
        {"ISP block with mode 2", test::ShortRequest(0x16, 10, Word(0, 2), blockToken),
         "with mode 2"},
        {"logical unit without a slot", test::ShortRequest(0x15, 0, Word(1, 0, 1), blockToken),
         "logical unit 1 of device 1"},
        {"ISP block before the jump", test::ShortRequest(0x16, 10, 0, blockToken),
         "while no ISP loader runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Send(DialectA, c.request));
        EXPECT_TRUE(test::Rejected(*host_, c.reason));
    }
    // Dialect A accepts only 16-byte requests, so a zeroed 15-byte request fails on size alone.
    const std::array<std::uint8_t, 15> shortRequest{};
    EXPECT_FALSE(Send(DialectA, shortRequest));
    EXPECT_TRUE(test::Rejected(*host_, "dialect A request of 15 bytes"));
    // Code 0x43 is neither dialect and fails as unknown.
    EXPECT_FALSE(Send(0x43, test::ShortRequest(0x0A, 0, 0, blockToken)));
    EXPECT_TRUE(test::Rejected(*host_, "unknown control code 0x43"));
}

TEST_F(PortDriver, DialectBCarriesCdbs) {
    Use(Win98World(), "QX20DISK");
    Bytes info(528);
    // The arguments are device, target, CDB, direction, transfer length and token; reads pass
    // direction 1, and the ISP write passes 2.
    ASSERT_TRUE(Send(
        DialectB,
        test::CdbRequest(1, 0, {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}, 1, 528, Pin(info)),
        528));
    const InfoBlock expected = BuildInfoBlock(Win98World().devices[1], false);
    EXPECT_TRUE(std::equal(info.begin(), info.end(), expected.begin()));

    // The jump moves no data, so direction 0 with no length or token is accepted here, unlike the
    // no-direction case in the malformed tests.
    ASSERT_TRUE(Send(DialectB, test::CdbRequest(0, 0, {0x06, 0xBF, 0, 0, 8, 8}, 0, 0, 0), 0));
    Bytes status(28, 0xEE);
    ASSERT_TRUE(Send(DialectB, test::CdbRequest(0, 0, {0x06, 0xB0, 0, 0, 8}, 1, 28, Pin(status))));
    EXPECT_EQ(status[0], 0x9C);
    // The status buffer is preset to 0xEE, so a zero at byte 27 shows that the driver wrote all 28
    // bytes.
    EXPECT_EQ(status[27], 0x00);

    // The status answer is 28 bytes long, whatever output length the call names.
    Bytes tooSmall(8);
    EXPECT_FALSE(
        Send(DialectB, test::CdbRequest(0, 0, {0x06, 0xB0, 0, 0, 8}, 1, 28, Pin(tooSmall))));
    EXPECT_TRUE(test::Rejected(*host_, "no buffer of 28 bytes"));

    Bytes image(1024);
    const Bytes data = test::Image(700);
    std::copy(data.begin(), data.end(), image.begin());
    // A 700-byte image travels in a 1024-byte transfer, and only the first 700 bytes become
    // firmware.
    ASSERT_TRUE(Send(DialectB,
                     test::CdbRequest(0, 0, test::WriteIspCdb(700, 0), 2, 1024, Pin(image)), 1024));
    ASSERT_TRUE(Send(DialectB, test::CdbRequest(0, 0, {0x06, 0xB0, 0, 0, 8}, 1, 28, Pin(status))));
    EXPECT_EQ(status[0], 0xA5);
    EXPECT_EQ(host_->ReaderState(0).firmware, data);
}

TEST_F(PortDriver, MalformedDialectBRequestsFail) {
    Bytes buffer(600);
    const std::uint32_t token = Pin(buffer);
    const Bytes info = {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    // In dialect B a 16-byte request must use a counting function; function 3 is refused.
    EXPECT_FALSE(Send(DialectB, test::ShortRequest(3, 0, 0, token)));
    EXPECT_TRUE(test::Rejected(*host_, "16-byte request with function 0x3"));

    auto wrongFunction = test::CdbRequest(0, 0, info, 1, 528, token);
    // Byte 0 is the function of a 40-byte request; with it set to 1 the request is refused even
    // though the CDB is valid.
    wrongFunction[0] = 1;
    EXPECT_FALSE(Send(DialectB, wrongFunction));
    EXPECT_TRUE(test::Rejected(*host_, "40-byte request with function 0x1"));

    // The cases are direction 3, direction 0 with a data transfer, target 2 on device 0,
    // ReadDeviceInfo with a 100-byte transfer where 528 is expected, and opcode 0x28, which is
    // unknown.
    EXPECT_FALSE(Send(DialectB, test::CdbRequest(0, 0, info, 3, 528, token)));
    EXPECT_TRUE(test::Rejected(*host_, "data direction 3"));
    EXPECT_FALSE(Send(DialectB, test::CdbRequest(0, 0, info, 0, 528, token)));
    EXPECT_TRUE(test::Rejected(*host_, "without a direction"));
    EXPECT_FALSE(Send(DialectB, test::CdbRequest(0, 2, info, 1, 528, token)));
    EXPECT_TRUE(test::Rejected(*host_, "target 2 of device 0"));
    EXPECT_FALSE(Send(DialectB, test::CdbRequest(0, 0, info, 1, 100, token)));
    EXPECT_TRUE(test::Rejected(*host_, "ReadDeviceInfo with a transfer length of 100"));
    EXPECT_FALSE(Send(DialectB, test::CdbRequest(0, 0, {0x28}, 1, 512, token)));
    EXPECT_TRUE(test::Rejected(*host_, "unknown command 28"));
    const std::array<std::uint8_t, 20> oddLength{};
    EXPECT_FALSE(Send(DialectB, oddLength));
    EXPECT_TRUE(test::Rejected(*host_, "dialect B request of 20 bytes"));
    // A device the driver does not have fails without being a malformed request.
    const std::size_t before = host_->Rejections().size();
    // Device 7 does not exist; the call fails, and the unchanged rejection count shows it is not
    // treated as malformed.
    EXPECT_FALSE(Send(DialectB, test::CdbRequest(7, 0, info, 1, 528, token)));
    EXPECT_EQ(host_->Rejections().size(), before);
}

TEST_F(PortDriver, FailFaultsFailTheCall) {
    // A bare "ReadBlocksAlt" fails function 0x1F, while 0x01 at the same address still succeeds,
    // and "#1" fails only the first revision read.
    Use(Win98World(R"(, "faults": {"fail": ["ReadBlocksAlt", "ReadFirmwareRevision#1"]})"));
    Bytes block(512);
    EXPECT_FALSE(Send(DialectA, test::ShortRequest(0x1F, InfoAddress, Word(0, 1), Pin(block))));
    EXPECT_TRUE(Send(DialectA, test::ShortRequest(0x01, InfoAddress, Word(0, 1), Pin(block))));
    Bytes record(8);
    EXPECT_FALSE(Send(DialectA, test::ShortRequest(0x1A, 0, 0, Pin(record))));
    EXPECT_TRUE(Send(DialectA, test::ShortRequest(0x1A, 0, 0, Pin(record))));
    // Injected faults leave no rejections behind.
    EXPECT_TRUE(host_->Rejections().empty());
}

}  // namespace
}  // namespace kestrix::sim
