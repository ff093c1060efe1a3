#pragma once

#include <cstdint>

// Which identity rows an image takes, decided by its kind (byte 0) and format (byte 1), and the
// length of the header that precedes its payload.
namespace kestrix::image {

enum class PersonalisationCase {
    CompactKindFour,  // kind 4, format 0xFC: every row, 2-byte header
    LongHeader,       // format 0xFE, kinds 1, 2, 5, 6: every row, 6-byte header
    NothingPlaced,    // format 0xFE, kinds 3, 7, 8, 9
    SerialOnly,       // every other image: the serial descriptor alone, 2-byte header
};

[[nodiscard]] PersonalisationCase ClassifyImage(std::uint8_t kind, std::uint8_t format);

// The header length that places the string area: 6 for the long-header kinds, else 2.
[[nodiscard]] std::uint32_t HeaderLengthOf(PersonalisationCase imageCase);

// True for the two cases whose string area carries the ids, strings and inquiry fields.
[[nodiscard]] bool TakesFullStringArea(PersonalisationCase imageCase);

}  // namespace kestrix::image
