/*
 * Builds the reader's device information block and its standard INQUIRY data. BuildInfoBlock takes
 * a raw block from the configuration when one is given, or else writes each identity field at its
 * layout offset. Either way the Memory Stick revision is written last, though over a raw block
 * only while msIspCode is set. PutText pads or cuts every text field, and BuildInquiry uses it for
 * the three INQUIRY strings.
 */
#include "reader/info_block.h"

#include <algorithm>
#include <span>

#include "core/byte_order.h"

namespace kestrix::reader {

namespace info = protocol::info_layout;
using info::InquiryProductSize;
using info::InquiryRevisionSize;
using info::InquiryVendorSize;

namespace {

// Copies `text` into `field`, cut to its width; the rest of the field is `fill`.
void PutText(std::span<std::uint8_t> field, std::string_view text, std::uint8_t fill) {
    // The fill goes in first, so a short text is padded and a long one cut: "AB" into a 4-byte
    // field with ' ' gives 'A', 'B', ' ', ' '.
    std::fill(field.begin(), field.end(), fill);
    const std::size_t n = std::min(field.size(), text.size());
    for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

InfoBlock BuildInfoBlock(const Reader& reader, bool msIspCode) {
    InfoBlock block{};
    if (reader.infoBlock) {
        block = *reader.infoBlock;
        // A raw answer stands as given, except for the revision the Memory Stick ISP code
        // reports while it runs.
        if (!msIspCode) return block;
    } else {
        const std::span<std::uint8_t> bytes(block);
        core::PutLe16(bytes, info::VidOffset, reader.vid);
        core::PutLe16(bytes, info::PidOffset, reader.pid);
        PutText(bytes.subspan(info::UsbManufacturerOffset, info::UsbManufacturerSize),
                reader.manufacturer, 0);
        PutText(bytes.subspan(info::UsbProductOffset, info::UsbProductSize), reader.product, 0);
        // Each serial character fills one 16-bit little-endian unit with a zero high byte, so 'A'
        // becomes 41 00; characters past SerialUnits are dropped.
        for (std::size_t i = 0; i < info::SerialUnits && i < reader.serial.size(); ++i) {
            core::PutLe16(bytes, info::SerialOffset + 2 * i,
                          static_cast<std::uint8_t>(reader.serial[i]));
        }
        // These fixed-size arrays are copied whole, their length set by their types.
        std::copy(reader.firmwareRevision.begin(), reader.firmwareRevision.end(),
                  block.begin() + info::FirmwareRevisionOffset);
        PutText(bytes.subspan(info::InquiryProductOffset, InquiryProductSize),
                reader.inquiryProduct, ' ');
        PutText(bytes.subspan(info::InquiryVendorOffset, InquiryVendorSize), reader.inquiryVendor,
                ' ');
        PutText(bytes.subspan(info::InquiryRevisionOffset, InquiryRevisionSize),
                reader.inquiryRevision, ' ');
        std::copy(reader.orgFirmwareRevision.begin(), reader.orgFirmwareRevision.end(),
                  block.begin() + info::OrgFirmwareRevisionOffset);
        std::copy(reader.hardwareCode.begin(), reader.hardwareCode.end(),
                  block.begin() + info::HardwareCodeOffset);
        std::copy(reader.usb20FirmwareRevision.begin(), reader.usb20FirmwareRevision.end(),
                  block.begin() + info::Usb20FirmwareRevisionOffset);
    }
    // The Memory Stick revision is kept with each byte pair swapped.
    std::array<std::uint8_t, info::MsRevisionSize> revision{};
    PutText(revision, msIspCode ? reader.msIspRevision : reader.msRevision, 0);
    // Bytes are swapped in pairs, so "AB" is stored as 'B', 'A'; the loop needs MsRevisionSize to
    // be even.
    for (std::size_t i = 0; i < info::MsRevisionSize; i += 2) {
        block[info::MsRevisionOffset + i] = revision[i + 1];
        block[info::MsRevisionOffset + i + 1] = revision[i];
    }
    return block;
}

std::array<std::uint8_t, InquiryAnswerSize> BuildInquiry(const InquiryIdentity& id) {
    std::array<std::uint8_t, InquiryAnswerSize> data{};
    data[0] = 0x00;  // connected direct-access device
    // Bit 7 of byte 1 marks removable media.
    data[1] = id.removable ? 0x80 : 0x00;
    data[2] = 0x02;  // SCSI-2
    data[3] = 0x02;  // response data format
    // The additional length counts the bytes after byte 4 of the 36: 36 - 5 = 31.
    data[4] = StandardInquirySize - 5;
    const std::span<std::uint8_t> bytes(data);
    PutText(bytes.subspan(8, InquiryVendorSize), id.vendor, ' ');
    PutText(bytes.subspan(16, InquiryProductSize), id.product, ' ');
    PutText(bytes.subspan(32, InquiryRevisionSize), id.revision, ' ');
    return data;
}

}  // namespace kestrix::reader
