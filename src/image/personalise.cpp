/*
 * Plans and applies the identity writes into a loaded firmware image from a string address record
 * and the device settings. PlanPersonalisation turns the image's case and the active settings into
 * an ordered list of rows, each with an image offset and a span. CheckPersonalisation and
 * PersonaliseImage both rebuild that plan. The check refuses the first BmpMap block or row that
 * would leave the image, with a message naming the files. The personalisation recodes a qualifying
 * kind-6 payload with the BmpMap block first and then writes each row that fits. Without a record
 * neither does anything.
 */
#include "image/personalise.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_order.h"
#include "core/hex_text.h"
#include "image/firmware_codec.h"
#include "image/personalisation_case.h"
#include "image/string_area_layout.h"

namespace kestrix::image {
namespace {

namespace layout = string_area;

using ImageCase = PersonalisationCase;

// Each row names one field of the string area or the serial descriptor; RowName gives its wording
// in refusals.
enum class Row {
    VendorId,
    ProductId,
    ManufacturerLength,
    Manufacturer,
    ProductLength,
    Product,
    DeviceTxtSerial,
    InquiryVendor,
    InquiryProduct,
    InquiryRevision,
    DeviceSetting,
    SerialDescriptor,
};

// The empty string after the switch is reached only for a value outside the enumerators.
[[nodiscard]] const char* RowName(Row row) {
    switch (row) {
        case Row::VendorId:
            return "vendor id";
        case Row::ProductId:
            return "product id";
        case Row::ManufacturerLength:
            return "manufacturer descriptor length";
        case Row::Manufacturer:
            return "manufacturer string";
        case Row::ProductLength:
            return "product descriptor length";
        case Row::Product:
            return "product string";
        case Row::DeviceTxtSerial:
            return "DEVICE.TXT serial";
        case Row::InquiryVendor:
            return "inquiry vendor";
        case Row::InquiryProduct:
            return "inquiry product";
        case Row::InquiryRevision:
            return "inquiry revision";
        case Row::DeviceSetting:
            return "device settings";
        case Row::SerialDescriptor:
            return "serial descriptor";
    }
    return "";
}

// One write the image will receive; `offset` counts from image byte 0 and is kept in 64 bits
// so that a record's large offsets and factors cannot wrap back into the image.
struct PlannedWrite {
    Row row;
    std::uint64_t offset;
    // The bytes the row occupies from offset; FitsImage tests the two together.
    std::size_t span;
};

struct Plan {
    // Starts as NothingPlaced, so an image of that case yields a plan with no rows and no recode.
    ImageCase imageCase = ImageCase::NothingPlaced;
    // Header length plus record.stringAreaOffset, as an image offset; every row of the string area
    // is placed relative to it.
    std::uint64_t stringAreaStart = 0;
    bool recodeWithBmpMap = false;
    std::vector<PlannedWrite> writes;
};

// The writes of one run in the order they are made. The check and the personalisation both
// work from this list, so they cannot disagree about which rows are written.
[[nodiscard]] Plan PlanPersonalisation(const FirmwareImage& image,
                                       const StringAddressRecord& record,
                                       const DeviceConfig& config, BmpMapFile bmpMapFile) {
    const std::uint8_t kind = image.bytes[layout::KindByteOffset];
    const std::uint8_t format = image.bytes[layout::FormatByteOffset];
    Plan plan;
    plan.imageCase = ClassifyImage(kind, format);
    // NothingPlaced images get no rows, so the check passes and personalisation leaves them as
    // read.
    if (plan.imageCase == ImageCase::NothingPlaced) return plan;

    const std::uint32_t headerLength = HeaderLengthOf(plan.imageCase);
    // Widened before the addition: for a LongHeader image and an offset of 0x100, the area starts
    // at image byte 0x106.
    plan.stringAreaStart = std::uint64_t{headerLength} + record.stringAreaOffset;
    const std::uint64_t start = plan.stringAreaStart;
    // Offsets given to add are relative to the string area; the call order here becomes the write
    // order.
    const auto add = [&plan, start](Row row, std::size_t offset, std::size_t span) {
        plan.writes.push_back({row, start + offset, span});
    };

    if (plan.imageCase != ImageCase::SerialOnly) {
        // Only LongHeader kinds 1 and 2 take the one-byte length rows ahead of the manufacturer
        // and product strings.
        const bool lengthBytes =
            plan.imageCase == ImageCase::LongHeader && (kind == 1 || kind == 2);
        // The recode applies only to a LongHeader kind 6 image whose record gives a nonzero block
        // offset and whose BmpMap file was named.
        plan.recodeWithBmpMap = plan.imageCase == ImageCase::LongHeader && kind == 6 &&
                                record.bmpMapOffset != 0 && bmpMapFile == BmpMapFile::Named;
        if (config.vidActive) add(Row::VendorId, layout::VendorIdOffset, layout::UsbIdSize);
        if (config.pidActive) add(Row::ProductId, layout::ProductIdOffset, layout::UsbIdSize);
        // A zero length means no string, so neither its length byte nor its string row is written.
        if (config.manufacturerLength != 0) {
            if (lengthBytes) add(Row::ManufacturerLength, layout::ManufacturerLengthOffset, 1);
            add(Row::Manufacturer, layout::ManufacturerOffset, layout::UsbStringSize);
        }
        if (config.productLength != 0) {
            if (lengthBytes) add(Row::ProductLength, layout::ProductLengthOffset, 1);
            add(Row::Product, layout::ProductOffset, layout::UsbStringSize);
        }
        if (config.serialGiven) {
            add(Row::DeviceTxtSerial, layout::DeviceTxtSerialOffset, layout::DeviceTxtSerialSpan);
        }
        if (config.inquiryVendorGiven) {
            add(Row::InquiryVendor, layout::InquiryVendorOffset, layout::InquiryVendorSize);
        }
        if (config.inquiryProductGiven) {
            add(Row::InquiryProduct, layout::InquiryProductOffset, layout::InquiryProductSize);
        }
        if (config.inquiryRevisionGiven) {
            add(Row::InquiryRevision, layout::InquiryRevisionOffset, layout::InquiryRevisionSize);
        }
        // Kind 6 reaches here only as LongHeader, since kind 6 under another format is SerialOnly;
        // so the settings row goes to CompactKindFour and LongHeader kind 6 images alone.
        const bool settingsTaken = plan.imageCase == ImageCase::CompactKindFour || kind == 6;
        if (config.deviceSettingGiven && settingsTaken) {
            add(Row::DeviceSetting, layout::DeviceSettingOffset, DeviceSettingSize);
        }
    }

    // A DEVICE.TXT serial has a row of its own in a full string area, so there the generated
    // descriptor is written only without one; an image that takes the serial alone carries
    // the DEVICE.TXT characters inside the descriptor instead.
    if (plan.imageCase == ImageCase::SerialOnly || !config.serialGiven) {
        // The descriptor lies the product of the two factors past the string area start: factors
        // 0x10 and 0x20 put it 0x200 bytes in.
        const std::uint64_t slot =
            std::uint64_t{record.serialFactorA} * std::uint64_t{record.serialFactorB};
        plan.writes.push_back({Row::SerialDescriptor, start + slot, SerialDescriptorSize});
    }
    return plan;
}

[[nodiscard]] bool FitsImage(const PlannedWrite& write, std::uint32_t imageLength) {
    // The offset is tested first so the subtraction cannot underflow: in a 100-byte image, offset
    // 96 with span 4 fits, span 5 does not, and any offset above 100 fails at once.
    return write.offset <= imageLength && write.span <= imageLength - write.offset;
}

// The image's length as loaded; a length past the buffer is treated as the whole buffer so that
// no write can leave it.
[[nodiscard]] std::uint32_t LoadedLength(const FirmwareImage& image) {
    return std::min<std::uint32_t>(image.length, FirmwareImageCapacity);
}

// One line naming the string address file, what it places, where, and what that lies outside.
[[nodiscard]] std::string Refusal(const PersonalisationFileNames& names, const std::string& subject,
                                  const std::string& location, const std::string& outside) {
    return "Error!!! String address file " + std::string(names.stringAddressFile) + " places the " +
           subject + " at " + location + ", outside " + outside;
}

[[nodiscard]] std::string OutsideImage(std::uint32_t imageLength,
                                       const PersonalisationFileNames& names) {
    return "the " + std::to_string(imageLength) + "-byte image " + std::string(names.romCodeFile);
}

// (characters + 1) * 2, truncated to a byte: 5 characters give 12.
[[nodiscard]] std::uint8_t UsbDescriptorLength(std::size_t characters) {
    return static_cast<std::uint8_t>((characters + 1) * 2);
}

void WriteUsbString(std::span<std::uint8_t> target, const std::array<std::uint8_t, 24>& text,
                    std::size_t length) {
    // All UsbStringSize bytes are written, the first length from the text and the rest spaces, so
    // a shorter string fully replaces an earlier longer one.
    for (std::size_t i = 0; i < layout::UsbStringSize; ++i) target[i] = i < length ? text[i] : ' ';
}

// `target` is already cut to the row's span at its planned offset; the array rows copy their whole
// array from the target's first byte.
void WriteRow(std::span<std::uint8_t> target, Row row, const DeviceConfig& config,
              const SerialDescriptor& descriptor) {
    switch (row) {
        case Row::VendorId:
            // The 16-bit id goes little-endian into the row's first two bytes.
            core::PutLe16(target, 0, config.vid);
            return;
        case Row::ProductId:
            core::PutLe16(target, 0, config.pid);
            return;
        case Row::ManufacturerLength:
            target[0] = UsbDescriptorLength(config.manufacturerLength);
            return;
        case Row::Manufacturer:
            WriteUsbString(target, config.manufacturer, config.manufacturerLength);
            return;
        case Row::ProductLength:
            target[0] = UsbDescriptorLength(config.productLength);
            return;
        case Row::Product:
            WriteUsbString(target, config.product, config.productLength);
            return;
        case Row::DeviceTxtSerial:
            // Characters sit DeviceTxtSerialStride bytes apart; the bytes between them keep their
            // earlier values.
            for (std::size_t i = 0; i < layout::DeviceTxtSerialCharacters; ++i)
                target[i * layout::DeviceTxtSerialStride] = config.serial[i];
            return;
        case Row::InquiryVendor:
            std::copy(config.inquiryVendor.begin(), config.inquiryVendor.end(), target.begin());
            return;
        case Row::InquiryProduct:
            std::copy(config.inquiryProduct.begin(), config.inquiryProduct.end(), target.begin());
            return;
        case Row::InquiryRevision:
            std::copy(config.inquiryRevision.begin(), config.inquiryRevision.end(), target.begin());
            return;
        case Row::DeviceSetting:
            std::copy(config.deviceSetting.begin(), config.deviceSetting.end(), target.begin());
            return;
        case Row::SerialDescriptor:
            // The descriptor as PersonaliseImage prepared it, possibly carrying the DEVICE.TXT
            // serial.
            std::copy(descriptor.begin(), descriptor.end(), target.begin());
            return;
    }
}

}  // namespace

std::optional<std::string> CheckPersonalisation(const FirmwareImage& image,
                                                const std::optional<StringAddressRecord>& record,
                                                const DeviceConfig& config, BmpMapFile bmpMapFile,
                                                const PersonalisationFileNames& names) {
    // Without a record nothing is planned, so there is nothing to refuse.
    if (!record) return std::nullopt;
    const Plan plan = PlanPersonalisation(image, *record, config, bmpMapFile);

    // The same clamped length that PersonaliseImage writes within, so a passed check means every
    // planned row is written.
    const std::uint32_t imageLength = LoadedLength(image);

    if (plan.recodeWithBmpMap) {
        // Zero when the image is no longer than the header: a 1000-byte image has a 994-byte
        // payload, so a block at offset 400 passes only if it is at most 594 bytes long.
        const std::uint64_t payloadLength =
            imageLength > CodedHeaderLength ? imageLength - CodedHeaderLength : 0;
        const std::uint64_t blockEnd = std::uint64_t{record->bmpMapOffset} + BmpMapBlockSize;
        if (blockEnd > payloadLength) {
            return Refusal(names,
                           std::to_string(BmpMapBlockSize) + "-byte BmpMap block of " +
                               std::string(names.bmpMapFile),
                           "payload offset " + core::PrefixedHex(record->bmpMapOffset),
                           "the " + std::to_string(payloadLength) + "-byte payload of " +
                               std::string(names.romCodeFile));
        }
    }

    // Every row lies at or past the header, so a row inside the image is inside the payload.
    for (const PlannedWrite& write : plan.writes) {
        // Writes are tested in plan order, and the first one that does not fit decides the
        // message.
        if (FitsImage(write, imageLength)) continue;
        // A string area that starts past the image is the record's fault, not one row's.
        if (write.row != Row::SerialDescriptor && plan.stringAreaStart >= imageLength) {
            // Every non-serial row starts at or past stringAreaStart, so once that start is
            // outside the image the message names the area; a serial descriptor row is always
            // reported by its own offset.
            return Refusal(names, "string area",
                           "offset " + core::PrefixedHex(plan.stringAreaStart),
                           OutsideImage(imageLength, names));
        }
        return Refusal(names, std::to_string(write.span) + "-byte " + RowName(write.row),
                       "offset " + core::PrefixedHex(write.offset),
                       OutsideImage(imageLength, names));
    }
    return std::nullopt;
}

void PersonaliseImage(FirmwareImage& image, const std::optional<StringAddressRecord>& record,
                      const DeviceConfig& config, const SerialDescriptor& serialDescriptor,
                      const BmpMapBlock& bmpMapBlock, BmpMapFile bmpMapFile) {
    // Without a record the image is left exactly as read.
    if (!record) return;
    const Plan plan = PlanPersonalisation(image, *record, config, bmpMapFile);

    // The recode re-encodes the payload from a cleared chain, and a changed block alters the coded
    // bytes after it through the chain; running it before any row is written keeps those rows
    // exactly as given.
    if (plan.recodeWithBmpMap) {
        // A block outside the payload leaves the image as read; the check has refused such a
        // record before the run began, and the remaining writes are independent of the block.
        [[maybe_unused]] const RecodeResult recoded = RecodeWithBmpMap(image, *record, bmpMapBlock);
    }

    // The caller's descriptor stays unchanged. For a SerialOnly image with a DEVICE.TXT serial,
    // the characters go into every second byte from SerialDescriptorFirstCharacter, so the third
    // lands 4 bytes past it.
    SerialDescriptor descriptor = serialDescriptor;
    if (plan.imageCase == ImageCase::SerialOnly && config.serialGiven) {
        for (std::size_t i = 0; i < SerialLength; ++i) {
            descriptor[layout::SerialDescriptorFirstCharacter + 2 * i] = config.serial[i];
        }
    }

    // The span covers only the loaded image, so no subspan taken below can reach past it.
    const std::uint32_t imageLength = LoadedLength(image);
    const std::span<std::uint8_t> bytes(image.bytes.data(), imageLength);
    for (const PlannedWrite& write : plan.writes) {
        // Rows that do not fit are skipped without a word; refusing them is CheckPersonalisation's
        // job.
        if (!FitsImage(write, imageLength)) continue;
        // The narrowing cast cannot lose bits, since FitsImage has bounded the offset by the image
        // length.
        WriteRow(bytes.subspan(static_cast<std::size_t>(write.offset), write.span), write.row,
                 config, descriptor);
    }
}

}  // namespace kestrix::image
