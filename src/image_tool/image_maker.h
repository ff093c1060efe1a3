#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/string_address_record.h"

// Synthetic firmware images for rehearsals and examples: a recognisable body, a string area
// holding a placeholder identity (so that personalisation visibly changes it), the matching
// string address file and, for a coded kind-6 image, a BmpMap file.
namespace kestrix::image_tool {

inline constexpr std::uint32_t DefaultImageLength = 4096;

struct ImageRecipe {
    std::uint8_t kind = 1;
    std::uint8_t format = 0xFE;
    std::uint32_t length = DefaultImageLength;
    // plainAreaLength and bmpMapOffset are used (and written to the .adr) only for coded
    // kind-6 images; bmpMapOffset 0 leaves out the BmpMap block.
    image::StringAddressRecord record{.stringAreaOffset = 0x100,
                                      .serialFactorA = 3,
                                      .serialFactorB = 26,
                                      .plainAreaLength = 0x100,
                                      .bmpMapOffset = 0x200};
};

struct MadeImage {
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> stringAddressFile;
    // Coded kind-6 images with a BmpMap offset only.
    std::optional<std::vector<std::uint8_t>> bmpMapFile;
};

struct MakeResult {
    std::optional<MadeImage> made;
    std::optional<std::string> error;  // why the recipe cannot be made
};

// True for the images whose payload is coded: kind 6, format 0xFE.
[[nodiscard]] bool IsCodedImage(std::uint8_t kind, std::uint8_t format);

// The placeholder identity every made image carries in its string area.
inline constexpr const char* PlaceholderManufacturer = "PLACEHOLDER MAKER";
inline constexpr const char* PlaceholderProduct = "PLACEHOLDER PRODUCT";
inline constexpr const char* PlaceholderSerial = "000000000000";
inline constexpr const char* PlaceholderInquiryVendor = "VENDOR";
inline constexpr const char* PlaceholderInquiryProduct = "PRODUCT";
inline constexpr const char* PlaceholderInquiryRevision = "0.00";

// A synthetic Memory Stick ROM file of `length` bytes (1 to image::MsRomCapacity): a repeating text
// body, no header and no string area, so nothing of it is personalised.
[[nodiscard]] std::vector<std::uint8_t> MakeMsRom(std::uint32_t length);

// Builds the image and its companion files, or explains why the recipe's offsets, lengths and
// regions do not fit together.
[[nodiscard]] MakeResult MakeImage(const ImageRecipe& recipe);

}  // namespace kestrix::image_tool
