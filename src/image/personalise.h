#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/bmp_map_block.h"
#include "image/device_config.h"
#include "image/firmware_image.h"
#include "image/serial_descriptor.h"
#include "image/string_address_record.h"

// Writing the identity of the device to be made into the FirmwareImage before an ISP run: the
// USB ids and strings, the inquiry strings, the device settings and the SerialDescriptor go
// into the StringArea the string address file locates.
namespace kestrix::image {

enum class BmpMapFile { NotNamed, Named };

// The files a refusal names.
struct PersonalisationFileNames {
    std::string_view romCodeFile;
    std::string_view stringAddressFile;
    std::string_view bmpMapFile;
};

// Checks that every write `PersonaliseImage` would make for this image, record and
// configuration lies inside the loaded image (its `length`) and its payload, and that the
// BmpMap block fits the payload when it is to be inserted. Returns the one-line message that
// refuses the run, or nothing when the run may go on. Without a record nothing is written, so
// nothing is refused.
[[nodiscard]] std::optional<std::string> CheckPersonalisation(
    const FirmwareImage& image, const std::optional<StringAddressRecord>& record,
    const DeviceConfig& config, BmpMapFile bmpMapFile, const PersonalisationFileNames& names);

// Writes the device identity into the image in place. The image's kind (byte 0) and format
// (byte 1) decide which values go where; the SerialDescriptor is always written last. A write
// that would not lie wholly inside the loaded image is skipped, so callers run
// `CheckPersonalisation` first to refuse such a record with a message.
void PersonaliseImage(FirmwareImage& image, const std::optional<StringAddressRecord>& record,
                      const DeviceConfig& config, const SerialDescriptor& serialDescriptor,
                      const BmpMapBlock& bmpMapBlock, BmpMapFile bmpMapFile);

}  // namespace kestrix::image
