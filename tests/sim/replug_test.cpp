/*
 * Checks that a simulated reader, after jumping to ISP and being replugged, takes its identity
 * from the firmware image it holds rather than from its configuration. ImageBuilder lays identity
 * rows, a plain serial and a USB string descriptor into an image, at a string area whose start
 * depends on the header kind and format. Cases pairs each image and string address with the change
 * expected from Configured. The main test runs each case through a SimHost, then compares the
 * reported identity, the INQUIRY and information-block answers, and the published registry key
 * against that expectation. Two further tests replug a ReaderModel directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/sim/published_keys.h"
#include "platform/sim/sim_host.h"
#include "protocol/ms_control_block.h"
#include "reader/hex_text.h"
#include "reader/info_block.h"
#include "reader/reader_model.h"
#include "sim/sim_test_support.h"

namespace kestrix::sim {

using protocol::InfoBlockAddress;
using protocol::info_layout::BlockSize;
using reader::BuildInfoBlock;
using reader::BuildInquiry;
using reader::InfoBlock;
constexpr auto MsControlMagic = protocol::ms_control::Magic;
using reader::Reader;
using reader::ReaderModel;
using reader::StringAddress;
namespace {

using test::Bytes;
using test::PassThrough;

namespace pt = platform::pass_through;

// Standard SCSI INQUIRY asking for 36 bytes, padded to the 12-byte CDB length the pass-through
// header declares.
const Bytes InquiryCdb = {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0};
const Bytes ReadDeviceInfoCdb = {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
// Sent before each replug; the test asserts that it leaves the reader in ISP.
const Bytes JumpCdb = {0x06, 0xBF, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};

// Offset of the string area, used both as the first field of the StringAddress values and in
// ImageBuilder's start.
constexpr std::uint32_t AreaOffset = 0x100;

// A firmware image of `length` bytes as the personalisation leaves it: every identity row
// filled at the string area of header kind `kind` and format `format`.
struct ImageBuilder {
    Bytes bytes;
    std::uint64_t start;

    // The vector is first sized to at least two bytes so the kind and format bytes can be written,
    // then resized to length, so a one-byte image keeps only the kind. The 0xEE fill marks bytes
    // no row sets. Only format 0xFE with kind 1, 2, 5 or 6 gets the 6-byte header: kind 1 with
    // format 0xFE starts at 262, and kind 4 with format 0xFC starts at 258.
    ImageBuilder(std::uint8_t kind, std::uint8_t format, std::size_t length)
        : bytes(std::max<std::size_t>(length, 2), 0xEE) {
        bytes[0] = kind;
        bytes[1] = format;
        bytes.resize(length);
        const bool longHeader =
            format == 0xFE && (kind == 1 || kind == 2 || kind == 5 || kind == 6);
        start = (longHeader ? 6 : 2) + AreaOffset;
    }
    // Offsets are relative to start. Bytes that would fall past the image end are dropped, which
    // lets a short image lose its later rows.
    void Put(std::uint64_t offset, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (start + offset + i < bytes.size())
                bytes[start + offset + i] = static_cast<std::uint8_t>(text[i]);
        }
    }
    void PutByte(std::uint64_t offset, std::uint8_t value) {
        if (start + offset < bytes.size()) bytes[start + offset] = value;
    }
    void Rows() {
        // VID 0x1234 and PID 0x5678, stored little-endian, matching TakeRows.
        PutByte(138, 0x34);
        PutByte(139, 0x12);
        PutByte(140, 0x78);
        PutByte(141, 0x56);
        // The 24-character rows are longer than the fields they fill. TakeRows expects the product
        // cut to its first 16 characters and the manufacturer without trailing spaces.
        Put(28, "Replugged Maker         ");
        Put(54, "Flash Card Reader Plus  ");
        Put(148, "2.00");
        Put(156, "VENDOR  ");
        Put(164, "FLASH READER    ");
    }
    void PlainSerial(const std::string& serial) {
        // Characters sit on every second byte from offset 80, and the bytes between them keep the
        // 0xEE fill.
        for (std::size_t i = 0; i < serial.size(); ++i)
            PutByte(80 + 2 * i, static_cast<std::uint8_t>(serial[i]));
    }
    // A USB string descriptor: length 0x1A (2 + 12 × 2 = 26), type 3, then 12 UTF-16LE characters.
    // The serial must hold at least 12 characters.
    void Descriptor(std::uint64_t at, const std::string& serial) {
        PutByte(at, 0x1A);
        PutByte(at + 1, 0x03);
        for (std::size_t i = 0; i < 12; ++i) {
            PutByte(at + 2 + 2 * i, static_cast<std::uint8_t>(serial[i]));
            PutByte(at + 3 + 2 * i, 0);
        }
    }
};

// The reader the table starts from: its configured identity differs from every row.
Reader Configured() {
    Reader reader;
    reader.vid = 0x4B58;
    reader.pid = 0x0101;
    reader.manufacturer = "Configured Maker";
    reader.product = "Configured";
    reader.serial = "CONF00000001";
    reader.inquiryVendor = "CONF";
    reader.inquiryProduct = "CONF PRODUCT";
    reader.inquiryRevision = "0.01";
    reader.slots = {'E'};
    return reader;
}

// Applies everything Rows writes except the serial, which each case sets itself.
void TakeRows(Reader& reader) {
    reader.vid = 0x1234;
    reader.pid = 0x5678;
    reader.manufacturer = "Replugged Maker";
    reader.product = "Flash Card Reade";
    reader.inquiryRevision = "2.00";
    reader.inquiryVendor = "VENDOR  ";
    reader.inquiryProduct = "FLASH READER    ";
}

struct ReplugCase {
    const char* name;
    Bytes firmware;
    std::optional<StringAddress> stringAddress;
    std::function<void(Reader&)> expect;  // what changes from the configured identity
};

std::vector<ReplugCase> Cases() {
    std::vector<ReplugCase> cases;
    // Every descriptor below is placed at 260 past the string area's start, the product of the
    // factors 10 and 26.
    const StringAddress address{AreaOffset, 10, 26};
    {
        ImageBuilder image(1, 0xFE, 1024);
        image.Rows();
        image.PlainSerial("PLAIN0000001");
        image.Descriptor(260, "DESC00000001");
        // The descriptor serial wins over the plain serial when both are present.
        cases.push_back(
            {"LongHeaderTakesEveryRowAndTheDescriptor", image.bytes, address, [](Reader& r) {
                 TakeRows(r);
                 r.serial = "DESC00000001";
             }});
    }
    {
        // Format 0xFC gives the 2-byte header, so the rows start at 258 and are still found there.
        ImageBuilder image(4, 0xFC, 1024);
        image.Rows();
        image.Descriptor(260, "DESC00000004");
        cases.push_back({"CompactKindFourHasAShortHeader", image.bytes, address, [](Reader& r) {
                             TakeRows(r);
                             r.serial = "DESC00000004";
                         }});
    }
    {
        // Kind 3 has no identity rows; bytes where they would stand are not read.
        ImageBuilder image(3, 0xFE, 1024);
        image.Rows();
        image.Descriptor(260, "DESC00000003");
        cases.push_back({"OtherKindTakesOnlyTheSerial", image.bytes, address,
                         [](Reader& r) { r.serial = "DESC00000003"; }});
    }
    {
        ImageBuilder image(1, 0xFE, 1024);
        image.Rows();
        image.PlainSerial("PLAIN0000002");
        cases.push_back({"NoDescriptorTakesThePlainSerial", image.bytes, address, [](Reader& r) {
                             TakeRows(r);
                             r.serial = "PLAIN0000002";
                         }});
    }
    {
        ImageBuilder image(1, 0xFE, 1024);
        image.Rows();
        // The literal is split so the \x01 escape does not swallow the following 3. That one
        // unprintable byte makes the whole plain serial be ignored, while the rows are still
        // taken.
        image.PlainSerial(
            "PLAIN00000\x01"
            "3");
        cases.push_back(
            {"UnprintablePlainSerialKeepsTheConfiguredOne", image.bytes, address, TakeRows});
    }
    {
        // The image ends inside the product row's successor: VID, PID, the inquiry texts and
        // the serial lie past its end.
        ImageBuilder image(1, 0xFE, 6 + AreaOffset + 100);
        // Length 6 + 256 + 100 = 362 leaves 100 bytes after start 262. The manufacturer at 28 and
        // the product at 54 fit, while the plain serial at 80 to 102 and the rows from 138 on are
        // cut off.
        image.Rows();
        image.PlainSerial("PLAIN0000005");
        cases.push_back({"TooShortKeepsWhatItCannotGive", image.bytes, address, [](Reader& r) {
                             r.manufacturer = "Replugged Maker";
                             r.product = "Flash Card Reade";
                         }});
    }
    {
        // Resizing to one byte drops the format byte, so no row is read.
        ImageBuilder image(1, 0xFE, 1);
        cases.push_back({"OneByteKeepsEverything", image.bytes, address, [](Reader&) {}});
    }
    {
        ImageBuilder image(1, 0xFE, 1024);
        image.Rows();
        image.Descriptor(260, "DESC00000001");
        // Without a string address nothing is read, even though the image carries rows and a
        // descriptor.
        cases.push_back(
            {"NoStringAddressKeepsEverything", image.bytes, std::nullopt, [](Reader&) {}});
    }
    {
        // The factors' product is far past the flash and must not wrap back into it.
        ImageBuilder image(1, 0xFE, 1024);
        image.Rows();
        image.PlainSerial("PLAIN0000006");
        // In 32 bits the factors' product would wrap to 1.
        image.Descriptor(1, "DESC00000006");
        // With no descriptor at the huge offset, the plain serial is used instead.
        cases.push_back({"HugeFactorsDoNotWrap", image.bytes,
                         StringAddress{AreaOffset, 0xFFFFFFFFu, 0xFFFFFFFFu}, [](Reader& r) {
                             TakeRows(r);
                             r.serial = "PLAIN0000006";
                         }});
    }
    return cases;
}

// Only port driver A is loaded and the reader has the single slot E, so exactly one registry key
// is expected after replug.
World WorldFor(const ReplugCase& c) {
    World world;
    world.drives = {'C'};
    world.drivers = {"QXDKPDRV"};
    Reader reader = Configured();
    reader.firmware = c.firmware;
    reader.stringAddress = c.stringAddress;
    world.devices.push_back(reader);
    return world;
}

// Raw bytes as a string, so mismatches print as text.
std::string Text(const std::uint8_t* data, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(Replug, ReaderReportsTheIdentityItsFlashCarries) {
    for (const ReplugCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        SimHost host(WorldFor(c));
        const platform::Handle drive = test::OpenDrive(host, 'E');
        ASSERT_NE(drive, platform::InvalidHandleValue);
        PassThrough jump(JumpCdb, pt::DataIn, 0);
        ASSERT_TRUE(test::Send(host, drive, jump));
        ASSERT_TRUE(host.ReaderState(0).inIsp);
        // Snapshot taken before replug, to check later whether the key set changed.
        const auto keysBefore = host.RegistryValues();

        host.Replug();

        Reader expected = Configured();
        c.expect(expected);
        // After replug the identity comes from the flash, while the stored firmware stays the
        // case's image and the ISP flags and status are cleared.
        const Reader identity = host.ReaderIdentity(0);
        EXPECT_EQ(identity.vid, expected.vid);
        EXPECT_EQ(identity.pid, expected.pid);
        EXPECT_EQ(identity.manufacturer, expected.manufacturer);
        EXPECT_EQ(identity.product, expected.product);
        EXPECT_EQ(identity.serial, expected.serial);
        EXPECT_EQ(identity.inquiryVendor, expected.inquiryVendor);
        EXPECT_EQ(identity.inquiryProduct, expected.inquiryProduct);
        EXPECT_EQ(identity.inquiryRevision, expected.inquiryRevision);

        const ReaderModel::State state = host.ReaderState(0);
        EXPECT_FALSE(state.inIsp);
        EXPECT_FALSE(state.msInIsp);
        EXPECT_EQ(state.status, 0);
        EXPECT_EQ(state.firmware, c.firmware);

        PassThrough inquiry(InquiryCdb, pt::DataIn, 36);
        ASSERT_TRUE(test::Send(host, drive, inquiry));
        EXPECT_EQ(inquiry.ScsiStatus(), 0);
        const auto inquiryExpected = BuildInquiry(
            {expected.inquiryVendor, expected.inquiryProduct, expected.inquiryRevision, true});
        // Bytes 8 to 35 of the 36-byte INQUIRY answer hold the 8-byte vendor, 16-byte product and
        // 4-byte revision, the only part the identity decides.
        EXPECT_EQ(Text(inquiry.Data() + 8, 28), Text(inquiryExpected.data() + 8, 28));

        // Asks for 528 bytes, but only the length of the expected information block is compared.
        PassThrough info(ReadDeviceInfoCdb, pt::DataIn, 528);
        ASSERT_TRUE(test::Send(host, drive, info));
        EXPECT_EQ(info.ScsiStatus(), 0);
        const InfoBlock infoExpected = BuildInfoBlock(expected, false);
        EXPECT_EQ(Text(info.Data(), infoExpected.size()),
                  Text(infoExpected.data(), infoExpected.size()));

        // The driver publishes under the keys the new identity gives, and only those.
        const auto keysAfter = host.RegistryValues();
        ASSERT_EQ(keysAfter.size(), 1u);
        const std::string expectedKey = PortDriverAKeyText(infoExpected, 0);
        EXPECT_TRUE(keysAfter.contains(expectedKey)) << expectedKey;
        // Port driver A's key depends only on VID, PID and serial. The key set therefore stays the
        // same exactly when all three keep their configured values, as in the too-short, one-byte
        // and no-address cases.
        EXPECT_EQ(keysAfter == keysBefore, expected.serial == Configured().serial &&
                                               expected.vid == Configured().vid &&
                                               expected.pid == Configured().pid);
        EXPECT_TRUE(host.CloseHandle(drive));
    }
}

// Replug rereads the flash starting from Config, which keeps the configured serial, so a second
// replug gives the same identity rather than building on the first.
TEST(Replug, ReplugAgainRereadsTheFlashFromTheConfiguredIdentity) {
    ImageBuilder image(1, 0xFE, 1024);
    image.Rows();
    image.Descriptor(260, "DESC00000001");
    Reader reader = Configured();
    reader.firmware = image.bytes;
    reader.stringAddress = StringAddress{AreaOffset, 10, 26};
    ReaderModel model(reader);
    model.Replug();
    EXPECT_EQ(model.Identity().serial, "DESC00000001");
    EXPECT_EQ(model.Config().serial, "CONF00000001");
    model.Replug();
    EXPECT_EQ(model.Identity().serial, "DESC00000001");
}

TEST(Replug, MemoryStickSideLeavesItsIspCode) {
    Reader reader = Configured();
    ReaderModel model(reader);
    // A block starting with the Memory Stick control magic, written at the information block
    // address, makes JumpToIsp put both sides into ISP.
    Bytes control(BlockSize, 0);
    std::copy(MsControlMagic.begin(), MsControlMagic.end(), control.begin());
    ASSERT_TRUE(model.WriteBlocks(InfoBlockAddress, 1, control));
    model.JumpToIsp();
    ASSERT_TRUE(model.Current().msInIsp);
    ASSERT_TRUE(model.Current().inIsp);
    // Replug clears both ISP flags and both status values.
    model.Replug();
    EXPECT_FALSE(model.Current().msInIsp);
    EXPECT_FALSE(model.Current().inIsp);
    EXPECT_EQ(model.Current().status, 0);
    EXPECT_EQ(model.IspStatus(), 0);
    // The information block reports the main Memory Stick firmware again.
    const InfoBlock block = model.InfoAnswer();
    EXPECT_EQ(block, BuildInfoBlock(reader, false));
}

}  // namespace
}  // namespace kestrix::sim
