/*
 * Fills the two blobs FunctionFS reads from endpoint 0. MassStorageDescriptors puts a 20-byte
 * header before one speed block for full speed and one for high speed, each an interface
 * descriptor followed by the bulk-in and bulk-out endpoint descriptors. MassStorageStrings packs
 * one US English string. The helpers write into subspans sized to each descriptor, so the 20 + 2 ×
 * (9 + 7 + 7) = 66 bytes line up with the counts in the header.
 */
#include "gadget/ffs_descriptors.h"

#include <algorithm>
#include <span>

#include "core/byte_order.h"

namespace kestrix::gadget {

namespace {

// Interface descriptor fields.
constexpr std::size_t LengthField = 0;
constexpr std::size_t TypeField = 1;
constexpr std::size_t InterfaceNumberField = 2;
constexpr std::size_t AlternateSettingField = 3;
constexpr std::size_t EndpointCountField = 4;
constexpr std::size_t ClassField = 5;
constexpr std::size_t SubclassField = 6;
constexpr std::size_t ProtocolField = 7;
constexpr std::size_t InterfaceStringField = 8;
// Endpoint descriptor fields.
constexpr std::size_t AddressField = 2;
constexpr std::size_t AttributesField = 3;
constexpr std::size_t MaxPacketField = 4;  // 2 bytes
constexpr std::size_t IntervalField = 6;

// Per speed: the interface descriptor and its two endpoints.
constexpr std::uint32_t DescriptorsPerSpeed = 3;

void PutInterface(std::span<std::uint8_t> at) {
    at[LengthField] = ffs::InterfaceDescriptorSize;
    at[TypeField] = usb::DescriptorInterface;
    at[InterfaceNumberField] = 0;
    at[AlternateSettingField] = 0;
    at[EndpointCountField] = 2;
    at[ClassField] = usb::ClassMassStorage;
    at[SubclassField] = usb::SubclassScsiTransparent;
    at[ProtocolField] = usb::ProtocolBulkOnly;
    // String index 1 is the one string MassStorageStrings supplies.
    at[InterfaceStringField] = 1;
}

void PutEndpoint(std::span<std::uint8_t> at, std::uint8_t address, std::uint16_t maxPacket) {
    at[LengthField] = ffs::EndpointDescriptorSize;
    at[TypeField] = usb::DescriptorEndpoint;
    at[AddressField] = address;
    at[AttributesField] = usb::TransferBulk;
    core::PutLe16(at, MaxPacketField, maxPacket);
    at[IntervalField] = 0;
}

// Both speeds share this layout and differ only in max packet size: 64 bytes at full speed, 512 at
// high speed.
void PutSpeedBlock(std::span<std::uint8_t> at, std::uint16_t maxPacket) {
    PutInterface(at.subspan(0, ffs::InterfaceDescriptorSize));
    PutEndpoint(at.subspan(ffs::InterfaceDescriptorSize, ffs::EndpointDescriptorSize),
                usb::BulkInAddress, maxPacket);
    PutEndpoint(at.subspan(ffs::InterfaceDescriptorSize + ffs::EndpointDescriptorSize,
                           ffs::EndpointDescriptorSize),
                usb::BulkOutAddress, maxPacket);
}

}  // namespace

std::array<std::uint8_t, ffs::DescriptorsSize> MassStorageDescriptors() {
    std::array<std::uint8_t, ffs::DescriptorsSize> blob{};
    const std::span<std::uint8_t> bytes(blob);
    core::PutLe32(bytes, ffs::MagicOffset, ffs::DescriptorsMagicV2);
    // The length field covers the whole blob, header included: 66 bytes.
    core::PutLe32(bytes, ffs::LengthOffset, static_cast<std::uint32_t>(blob.size()));
    core::PutLe32(bytes, ffs::FlagsOffset, ffs::HasFullSpeed | ffs::HasHighSpeed);
    core::PutLe32(bytes, ffs::FullSpeedCountOffset, DescriptorsPerSpeed);
    core::PutLe32(bytes, ffs::HighSpeedCountOffset, DescriptorsPerSpeed);
    PutSpeedBlock(bytes.subspan(ffs::HeaderSize, ffs::SpeedBlockSize), usb::FullSpeedBulkPacket);
    PutSpeedBlock(bytes.subspan(ffs::HeaderSize + ffs::SpeedBlockSize, ffs::SpeedBlockSize),
                  usb::HighSpeedBulkPacket);
    return blob;
}

std::vector<std::uint8_t> MassStorageStrings(std::string_view interfaceName) {
    const std::string_view name = interfaceName.substr(0, interfaceName.find('\0'));
    // Header, 2-byte language code, then the name and a zero terminator; "Card" gives 16 + 2 + 4 +
    // 1 = 23 bytes. The vector starts zeroed, so the terminator needs no write.
    std::vector<std::uint8_t> blob(ffs::StringsHeaderSize + 2 + name.size() + 1, 0);
    core::PutLe32(blob, ffs::MagicOffset, ffs::StringsMagic);
    core::PutLe32(blob, ffs::LengthOffset, static_cast<std::uint32_t>(blob.size()));
    core::PutLe32(blob, ffs::StringCountOffset, 1);
    core::PutLe32(blob, ffs::LanguageCountOffset, 1);
    core::PutLe16(blob, ffs::StringsHeaderSize, ffs::LanguageUsEnglish);
    std::copy(name.begin(), name.end(), blob.begin() + ffs::StringsHeaderSize + 2);
    return blob;
}

}  // namespace kestrix::gadget
