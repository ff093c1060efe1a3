/*
 * Runs SendPassThrough against a fake ioctl that copies the sg_io_hdr_t it receives and writes
 * back a scripted answer, then checks both sides: the fields the kernel saw and the bytes written
 * back into the caller's buffer. Each request starts from the 44-byte InfoReadHeader copied into a
 * buffer filled with 0xEE, so any byte the code should leave alone stays 0xEE and can be counted
 * afterwards. Each test builds its own FakeKernel and takes the ioctl callable from Function();
 * that callable captures the kernel by pointer, so the kernel must outlive every call made through
 * it.
 */
#include "platform/linux/sg_pass_through.h"

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// One pass-through request as SG_IO: the fields the kernel receives, the answer written back
// as the Windows storage stack writes it, and every way the transport fails.
namespace kestrix::linux_test {
namespace {

using linux_host::SendPassThrough;
using linux_host::SgFailure;
using Bytes = std::vector<std::uint8_t>;

// The header of an information read: 528 bytes in, CDB 06 C0 ..., as the logic sends it.
const Bytes InfoReadHeader = {
    0x2C, 0x00,                                      // Length 44
    0x00,                                            // ScsiStatus, written by the answer
    0x00,                                            // PathId 0
    0x01,                                            // TargetId 1
    0x00,                                            // Lun 0
    0x0C,                                            // CdbLength 12
    0x18,                                            // SenseInfoLength 24
    0x01,                                            // DataIn: SCSI_IOCTL_DATA_IN
    0x00, 0x00, 0x00,                                // alignment
    0x10, 0x02, 0x00, 0x00,                          // DataTransferLength 528
    0x02, 0x00, 0x00, 0x00,                          // TimeOutValue 2 seconds
    0x50, 0x00, 0x00, 0x00,                          // DataBufferOffset 80
    0x30, 0x00, 0x00, 0x00,                          // SenseInfoOffset 48
    0x06, 0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,  // Cdb bytes 0-7
    0x77, 0x88, 0x99, 0xAA, 0x00, 0x00, 0x00, 0x00,  // Cdb bytes 8-15 (12 used)
};

// A request buffer laid out as the logic lays it out: header, sense area at 48, data at 80.
Bytes RequestBuffer(const Bytes& header, std::size_t size) {
    // The 0xEE fill marks untouched bytes; copying the header overwrites only bytes 0-43, so the
    // sense area at 48 and the data area at 80 stay 0xEE. size must be at least the header's size,
    // because std::copy does not check bounds.
    Bytes buffer(size, 0xEE);
    std::copy(header.begin(), header.end(), buffer.begin());
    return buffer;
}

// Least significant byte first, as in the header: 528 = 0x210 becomes 10 02 00 00. offset + 4 must
// lie inside bytes, since nothing is checked.
void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Reverses PutLe32: 10 02 00 00 at the offset reads back as 528.
std::uint32_t GetLe32(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

// What the kernel saw of one SG_IO, and what it answers.
struct FakeKernel {
    // Seen.
    int calls = 0;
    // Holds one request code per call, including calls answered with an error, so a test can check
    // that SG_IO was the only request issued.
    std::vector<unsigned long> requests;
    // A copy of the header as it arrived, taken before the answer fields below are written into
    // it; the tests compare only its scalar fields.
    sg_io_hdr_t seen{};
    Bytes cdb;
    Bytes dataOut;
    // Answered.
    std::vector<int> errors;  // one per call, then 0
    // Also drives masked_status, which is set to status shifted right by one: 0x02 gives 1.
    std::uint8_t status = 0;
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    // The number of bytes reported as not moved. In the tests, the moved length is dxfer_len minus
    // resid: 528 - 8 = 520 in the short-read case.
    int resid = 0;
    Bytes sense;
    // Copied into dxferp only for SG_DXFER_FROM_DEV, cut to dxfer_len; if it is shorter, the rest
    // of the data area is left as it was.
    Bytes dataIn;

    linux_host::IoctlFunction Function() {
        return [this](int, unsigned long request, void* argument) {
            requests.push_back(request);
            // The count goes up before the scripted error is checked, so every attempt is counted,
            // failed ones included; the retry test depends on this.
            const std::size_t call = static_cast<std::size_t>(calls++);
            if (call < errors.size() && errors[call] != 0) return errors[call];
            auto& header = *static_cast<sg_io_hdr_t*>(argument);
            seen = header;
            cdb.assign(header.cmdp, header.cmdp + header.cmd_len);
            auto* data = static_cast<std::uint8_t*>(header.dxferp);
            // TO_DEV captures what the code sends; FROM_DEV fills the caller's data area.
            // SG_DXFER_NONE does neither.
            if (header.dxfer_direction == SG_DXFER_TO_DEV)
                dataOut.assign(data, data + header.dxfer_len);
            if (header.dxfer_direction == SG_DXFER_FROM_DEV)
                std::copy_n(dataIn.begin(), std::min<std::size_t>(dataIn.size(), header.dxfer_len),
                            data);
            // At most mx_sb_len bytes are written, and sb_len_wr reports how many: an 18-byte
            // sense block with mx_sb_len 24 writes 18.
            const std::size_t senseBytes = std::min<std::size_t>(sense.size(), header.mx_sb_len);
            std::copy_n(sense.begin(), senseBytes, header.sbp);
            header.sb_len_wr = static_cast<unsigned char>(senseBytes);
            header.status = status;
            header.masked_status = static_cast<unsigned char>(status >> 1);
            header.host_status = hostStatus;
            header.driver_status = driverStatus;
            header.resid = resid;
            return 0;
        };
    }
};

// The same buffer serves as input and output here, and 7 is simply the descriptor passed through.
TEST(SgPassThrough, GivesTheKernelEveryFieldOfTheRequest) {
    FakeKernel kernel;
    Bytes buffer = RequestBuffer(InfoReadHeader, 80 + 528);
    std::uint32_t returned = 0;
    ASSERT_TRUE(SendPassThrough(kernel.Function(), 7, buffer, buffer, returned).Succeeded());

    EXPECT_EQ(kernel.requests, std::vector<unsigned long>{SG_IO});
    EXPECT_EQ(kernel.seen.interface_id, 'S');
    EXPECT_EQ(kernel.seen.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(kernel.seen.cmd_len, 12);
    // The CDB begins at header offset 28, after the twelve small fields and the four 32-bit fields
    // at 12, 16, 20 and 24. CdbLength 12 selects bytes 28 to 39.
    EXPECT_EQ(kernel.cdb, Bytes(InfoReadHeader.begin() + 28, InfoReadHeader.begin() + 40));
    EXPECT_EQ(kernel.seen.mx_sb_len, 24);
    EXPECT_EQ(kernel.seen.dxfer_len, 528u);
    EXPECT_EQ(kernel.seen.timeout, 2000u);  // milliseconds
    EXPECT_EQ(kernel.seen.flags, 0u);       // indirect I/O through the driver's buffers
    EXPECT_EQ(kernel.seen.iovec_count, 0);
}

// The direction comes from DataIn and the length: a command without data has none.
TEST(SgPassThrough, ChoosesTheDirectionFromDataInAndLength) {
    struct Case {
        std::uint8_t dataIn;
        std::uint32_t length;
        int direction;
    };
    // A zero length gives SG_DXFER_NONE whatever DataIn says, even DataIn 2. Otherwise DataIn 1
    // reads from the device and DataIn 0 writes to it. The 80 + 1024 buffer leaves room for the
    // largest length.
    const Case cases[] = {
        {1, 0, SG_DXFER_NONE},      {0, 0, SG_DXFER_NONE},      {2, 0, SG_DXFER_NONE},
        {1, 36, SG_DXFER_FROM_DEV}, {0, 1024, SG_DXFER_TO_DEV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataIn) + "/" + std::to_string(c.length));
        FakeKernel kernel;
        Bytes header = InfoReadHeader;
        header[8] = c.dataIn;
        PutLe32(header, 12, c.length);
        Bytes buffer = RequestBuffer(header, 80 + 1024);
        std::uint32_t returned = 0;
        ASSERT_TRUE(SendPassThrough(kernel.Function(), 3, buffer, buffer, returned).Succeeded());
        EXPECT_EQ(kernel.seen.dxfer_direction, c.direction);
        EXPECT_EQ(kernel.seen.dxfer_len, c.length);
    }
}

// Data out is taken from the data area before the answer is written into the same buffer.
TEST(SgPassThrough, SendsTheDataAreaOfADataOutRequest) {
    FakeKernel kernel;
    Bytes header = InfoReadHeader;
    header[8] = 0;  // DataIn: SCSI_IOCTL_DATA_OUT
    PutLe32(header, 12, 1024);
    Bytes buffer = RequestBuffer(header, 80 + 1024);
    // i * 7 wraps modulo 256, so neighbouring bytes differ and a shifted or partial copy would not
    // match. sent is taken before the call because the answer is written into this same buffer.
    for (std::size_t i = 0; i < 1024; ++i) buffer[80 + i] = static_cast<std::uint8_t>(i * 7);
    const Bytes sent(buffer.begin() + 80, buffer.end());
    std::uint32_t returned = 0;
    ASSERT_TRUE(SendPassThrough(kernel.Function(), 3, buffer, buffer, returned).Succeeded());
    EXPECT_EQ(kernel.dataOut, sent);
    // With resid 0 the full 1024 stays as DataTransferLength. returned is 44 because only the
    // header comes back: no data is read and no sense is written.
    EXPECT_EQ(GetLe32(buffer, 12), 1024u);
    EXPECT_EQ(returned, 44u);
}

TEST(SgPassThrough, TimeOutSecondsBecomeMillisecondsWithoutOverflow) {
    // 4294967 s is 4294967000 ms, which still fits in 32 bits (the maximum is 4294967295).
    // 0xFFFFFFFF s would overflow when multiplied by 1000, so the expected value stops at
    // UINT_MAX.
    const std::pair<std::uint32_t, unsigned int> cases[] = {
        {0, 0}, {2, 2000}, {30, 30000}, {4294967u, 4294967000u}, {0xFFFFFFFFu, UINT_MAX}};
    for (const auto& [seconds, milliseconds] : cases) {
        FakeKernel kernel;
        Bytes header = InfoReadHeader;
        PutLe32(header, 16, seconds);
        Bytes buffer = RequestBuffer(header, 80 + 528);
        std::uint32_t returned = 0;
        ASSERT_TRUE(SendPassThrough(kernel.Function(), 3, buffer, buffer, returned).Succeeded());
        EXPECT_EQ(kernel.seen.timeout, milliseconds) << seconds;
    }
}

// The answer: the header comes back with the status, the sense length and the bytes moved;
// the sense and the data read land in their areas, the rest of the buffer is left alone.
TEST(SgPassThrough, WritesTheAnswerAsWindowsDoes) {
    struct Case {
        const char* name;
        std::uint8_t status;
        std::uint16_t driverStatus;
        Bytes sense;
        int resid;
        std::uint32_t moved;
        std::uint32_t returned;
    };
    const Bytes sense18 = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
    // returned is the end of the furthest area written: a whole read is 80 + 528 = 608, a short
    // read with resid 8 is 80 + 520 = 600, sense with nothing read is 48 + 18 = 66, and a bare
    // status is the 44-byte header.
    const Case cases[] = {
        {"good, whole", 0x00, 0x00, {}, 0, 528, 80 + 528},
        {"good, short read", 0x00, 0x00, {}, 8, 520, 80 + 520},
        {"check condition with sense", 0x02, 0x08, sense18, 528, 0, 48 + 18},
        {"busy", 0x08, 0x00, {}, 528, 0, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKernel kernel;
        kernel.status = c.status;
        kernel.driverStatus = c.driverStatus;
        kernel.sense = c.sense;
        kernel.resid = c.resid;
        kernel.dataIn = Bytes(528, 0x5A);
        Bytes buffer = RequestBuffer(InfoReadHeader, 80 + 528);
        std::uint32_t returned = 0;
        ASSERT_TRUE(SendPassThrough(kernel.Function(), 3, buffer, buffer, returned).Succeeded());

        Bytes expectedHeader = InfoReadHeader;
        expectedHeader[2] = c.status;                                   // ScsiStatus
        // SenseInfoLength changes from the 24 requested to the number of sense bytes actually
        // written, which is 0 when there are none.
        expectedHeader[7] = static_cast<std::uint8_t>(c.sense.size());  // SenseInfoLength
        PutLe32(expectedHeader, 12, c.moved);                           // DataTransferLength
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 44), expectedHeader);
        // The sense area runs from 48 to 79 (32 bytes); past the bytes actually written it must
        // keep its 0xEE fill.
        Bytes expectedSense(32, 0xEE);
        std::copy(c.sense.begin(), c.sense.end(), expectedSense.begin());
        EXPECT_EQ(Bytes(buffer.begin() + 48, buffer.begin() + 80), expectedSense);
        // Exactly moved bytes carry the read pattern, and everything after them stays 0xEE: the
        // short read leaves 520 bytes of 0x5A and 8 bytes of 0xEE.
        EXPECT_EQ(std::count(buffer.begin() + 80, buffer.end(), 0x5A), c.moved);
        EXPECT_EQ(std::count(buffer.begin() + 80 + c.moved, buffer.end(), 0xEE), 528 - c.moved);
        EXPECT_EQ(returned, c.returned);
    }
}

// Separate buffers: the input is only read, the output receives the header and the answer.
TEST(SgPassThrough, AnswersIntoASeparateOutputBuffer) {
    FakeKernel kernel;
    kernel.dataIn = Bytes(528, 0x11);
    // The input is only the 44-byte header; a data-in request reads nothing from the input beyond
    // it. The output starts zeroed and receives the header together with the answer fields.
    const Bytes input = RequestBuffer(InfoReadHeader, 44);
    Bytes output(80 + 528, 0);
    std::uint32_t returned = 0;
    ASSERT_TRUE(SendPassThrough(kernel.Function(), 3, input, output, returned).Succeeded());
    Bytes expectedHeader = InfoReadHeader;
    // ScsiStatus needs no change, because the fake's status stays 0.
    expectedHeader[7] = 0;  // SenseInfoLength: no sense returned
    EXPECT_EQ(Bytes(output.begin(), output.begin() + 44), expectedHeader);
    EXPECT_EQ(Bytes(output.begin() + 80, output.end()), Bytes(528, 0x11));
}

// A transport failure fails the call and leaves the caller's buffer as it was.
TEST(SgPassThrough, FailsOnTransportErrorsWithoutTouchingTheBuffer) {
    struct Case {
        const char* name;
        std::uint8_t dataIn;
        std::vector<int> errors;
        std::uint16_t hostStatus;
        std::uint16_t driverStatus;
        std::uint8_t status;
        int resid;
        SgFailure failure;
        int error;
    };
    // errno results from the ioctl map to failure kinds and are kept in error. A nonzero host or
    // driver status fails with error 0, even alongside device status 2. A data-out with good
    // status and resid 512 fails as ShortTransfer.
    const Case cases[] = {
        {"no access", 1, {EACCES}, 0, 0, 0, 0, SgFailure::PermissionDenied, EACCES},
        {"no capability", 1, {EPERM}, 0, 0, 0, 0, SgFailure::PermissionDenied, EPERM},
        {"unplugged", 1, {ENODEV}, 0, 0, 0, 0, SgFailure::NodeGone, ENODEV},
        {"no such device", 1, {ENXIO}, 0, 0, 0, 0, SgFailure::NodeGone, ENXIO},
        {"i/o error", 1, {EIO}, 0, 0, 0, 0, SgFailure::SystemError, EIO},
        {"out of memory", 1, {ENOMEM}, 0, 0, 0, 0, SgFailure::SystemError, ENOMEM},
        {"no connection", 1, {}, 0x01, 0, 0, 0, SgFailure::HostStatus, 0},
        {"adapter timeout", 1, {}, 0x03, 0, 0, 0, SgFailure::HostStatus, 0},
        {"driver timeout", 1, {}, 0, 0x06, 0, 0, SgFailure::DriverStatus, 0},
        {"driver error with sense", 1, {}, 0, 0x0C, 2, 0, SgFailure::DriverStatus, 0},
        {"block not taken whole", 0, {}, 0, 0, 0, 512, SgFailure::ShortTransfer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKernel kernel;
        kernel.errors = c.errors;
        kernel.hostStatus = c.hostStatus;
        kernel.driverStatus = c.driverStatus;
        kernel.status = c.status;
        kernel.resid = c.resid;
        kernel.dataIn = Bytes(528, 0x5A);
        Bytes header = InfoReadHeader;
        header[8] = c.dataIn;
        Bytes buffer = RequestBuffer(header, 80 + 528);
        const Bytes before = buffer;
        // Starting at 99 shows that a failure resets returned to 0 rather than leaving it as it
        // was.
        std::uint32_t returned = 99;
        const auto result = SendPassThrough(kernel.Function(), 3, buffer, buffer, returned);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(returned, 0u);
        // A single call each: none of these errors is retried.
        EXPECT_EQ(kernel.calls, 1);
    }
}

// A device status is the device's answer, not a failure of the call: a block refused with
// CHECK CONDITION comes back as status 2, however much of it was taken.
TEST(SgPassThrough, ReturnsADeviceStatusOnAShortDataOut) {
    FakeKernel kernel;
    // All 1024 bytes are left over, but the device answered CHECK CONDITION, so the call succeeds
    // with ScsiStatus 2 and DataTransferLength 0. The ShortTransfer case fails only because its
    // status was good.
    kernel.status = 0x02;
    kernel.driverStatus = 0x08;
    kernel.resid = 1024;
    Bytes header = InfoReadHeader;
    header[8] = 0;
    PutLe32(header, 12, 1024);
    Bytes buffer = RequestBuffer(header, 80 + 1024);
    std::uint32_t returned = 0;
    ASSERT_TRUE(SendPassThrough(kernel.Function(), 3, buffer, buffer, returned).Succeeded());
    EXPECT_EQ(buffer[2], 0x02);
    EXPECT_EQ(GetLe32(buffer, 12), 0u);
}

TEST(SgPassThrough, RetriesInterruptedCallsButNotForever) {
    FakeKernel kernel;
    // Two EINTR answers and then a normal one give three calls in all.
    kernel.errors = {EINTR, EINTR};
    Bytes buffer = RequestBuffer(InfoReadHeader, 80 + 528);
    std::uint32_t returned = 0;
    EXPECT_TRUE(SendPassThrough(kernel.Function(), 3, buffer, buffer, returned).Succeeded());
    EXPECT_EQ(kernel.calls, 3);

    // The buffer from the first call is reused. It still passes validation, since the failure
    // returned is EINTR from the kernel and not BadRequest.
    FakeKernel endless;
    endless.errors = std::vector<int>(1000, EINTR);
    const auto result = SendPassThrough(endless.Function(), 3, buffer, buffer, returned);
    EXPECT_EQ(result.failure, SgFailure::SystemError);
    EXPECT_EQ(result.error, EINTR);
    // Only an upper bound is checked; the exact retry limit is not fixed here.
    EXPECT_LT(endless.calls, 1000);
}

// Requests no Windows port driver would accept fail before anything reaches the kernel.
TEST(SgPassThrough, RefusesMalformedRequests) {
    struct Case {
        const char* name;
        // offset is the header byte that is changed; Length is changed through its low byte only.
        std::size_t offset;  // header byte to change
        std::uint32_t value;
        bool wide;  // a 32-bit field
        std::size_t inputSize;
        std::size_t outputSize;
    };
    // Worked bounds against a 608-byte output: data-in 529 at offset 80 needs 609 bytes. A data
    // offset of 40 lies inside the 44-byte header. 0xFFFFFFF0 + 528 wraps in 32 bits, so the check
    // must not wrap. Sense at 600 + 24 = 624 runs past the end, and sense at 20 lies in the
    // header.
    const Case cases[] = {
        {"input shorter than the header", 0, 44, false, 43, 608},
        {"output shorter than the header", 0, 44, false, 608, 43},
        {"Length not 44", 0, 48, false, 608, 608},
        {"no CDB", 6, 0, false, 608, 608},
        {"CDB longer than 16", 6, 17, false, 608, 608},
        {"DataIn 3", 8, 3, false, 608, 608},
        {"data without a direction", 8, 2, false, 608, 608},
        {"data-in beyond the output", 12, 529, true, 608, 608},
        {"data area inside the header", 20, 40, true, 608, 608},
        {"data-in offset beyond the output", 20, 0xFFFFFFF0u, true, 608, 608},
        {"sense beyond the output", 24, 600, true, 608, 608},
        {"sense inside the header", 24, 20, true, 608, 608},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKernel kernel;
        Bytes header = InfoReadHeader;
        if (c.wide) {
            PutLe32(header, c.offset, c.value);
        } else {
            header[c.offset] = static_cast<std::uint8_t>(c.value);
        }
        // The input is built at 608 bytes and then cut, so in the short-input case the header
        // itself is truncated. The 0xEE output shows that nothing was written.
        Bytes input = RequestBuffer(header, 608);
        input.resize(c.inputSize);
        Bytes output(c.outputSize, 0xEE);
        const Bytes before = output;
        std::uint32_t returned = 0;
        EXPECT_EQ(SendPassThrough(kernel.Function(), 3, input, output, returned).failure,
                  SgFailure::BadRequest);
        EXPECT_EQ(kernel.calls, 0);
        EXPECT_EQ(output, before);
    }
    // A data-out block must lie inside the input, whatever the output holds.
    FakeKernel kernel;
    // A data-out of 1024 bytes at offset 80 needs 1104 input bytes but has only 592. It is refused
    // even though the output is large enough, because the data sent is read from the input.
    Bytes header = InfoReadHeader;
    header[8] = 0;
    PutLe32(header, 12, 1024);
    const Bytes input = RequestBuffer(header, 80 + 512);
    Bytes output(80 + 1024);
    std::uint32_t returned = 0;
    EXPECT_EQ(SendPassThrough(kernel.Function(), 3, input, output, returned).failure,
              SgFailure::BadRequest);
}

}  // namespace
}  // namespace kestrix::linux_test
