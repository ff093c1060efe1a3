#pragma once

#include <cstdint>
#include <span>

#include "image/bmp_map_block.h"
#include "image/firmware_image.h"
#include "image/string_address_record.h"

// The chained byte code of a kind-6 image's payload (the bytes after its 6-byte header): each
// byte goes through one of 16 transforms chosen by its payload position, mixing in the previous
// plain and coded bytes; one plain region is stored uncoded and does not advance the chain.
namespace kestrix::image {

inline constexpr std::uint32_t CodedHeaderLength = 6;

// A region of the payload stored as it is: positions start .. start + length - 1, clipped to
// the payload.
struct PlainRegion {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

// Decodes `coded` into `plain` (same size) and encodes `plain` into `coded`, position 0 being
// the first payload byte; each pass starts from a cleared chain. Should the sizes differ, only
// the length of the shorter span is processed. The two spans are either the same memory (a
// pass in place) or do not overlap.
void DecodePayload(std::span<const std::uint8_t> coded, std::span<std::uint8_t> plain,
                   PlainRegion region);
void EncodePayload(std::span<const std::uint8_t> plain, std::span<std::uint8_t> coded,
                   PlainRegion region);

enum class RecodeResult { Recoded, BlockOutsidePayload };

// Decodes the image's payload, copies the BmpMap block over decoded positions
// `record.bmpMapOffset` .. + 639 and encodes the payload again, with the plain region
// `record.stringAreaOffset`, `record.plainAreaLength`. A block that does not lie wholly inside
// the payload, or an image too short to have a header (or longer than its buffer), is refused
// and the image left as it was. Bytes 0 to 5 and those past `length` are never written.
[[nodiscard]] RecodeResult RecodeWithBmpMap(FirmwareImage& image, const StringAddressRecord& record,
                                            const BmpMapBlock& block);

}  // namespace kestrix::image
