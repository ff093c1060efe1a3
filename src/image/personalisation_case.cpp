/*
 * Maps an image's kind and format bytes to one of four personalisation cases; from a case it
 * derives the header length before the string area and whether the full string area is written.
 */
#include "image/personalisation_case.h"

#include "image/string_area_layout.h"

namespace kestrix::image {

PersonalisationCase ClassifyImage(std::uint8_t kind, std::uint8_t format) {
    // Kind 4 counts only with format 0xFC; kind 4 under 0xFE, and any kind not listed there, falls
    // through to SerialOnly.
    if (kind == 4 && format == string_area::FormatFC) return PersonalisationCase::CompactKindFour;
    if (format == string_area::FormatFE) {
        switch (kind) {
            case 1:
            case 2:
            case 5:
            case 6:
                return PersonalisationCase::LongHeader;
            case 3:
            case 7:
            case 8:
            case 9:
                return PersonalisationCase::NothingPlaced;
            default:
                break;
        }
    }
    return PersonalisationCase::SerialOnly;
}

// Only LongHeader takes the long header; NothingPlaced also gets the short length.
std::uint32_t HeaderLengthOf(PersonalisationCase imageCase) {
    return imageCase == PersonalisationCase::LongHeader ? string_area::LongHeaderLength
                                                        : string_area::ShortHeaderLength;
}

bool TakesFullStringArea(PersonalisationCase imageCase) {
    return imageCase == PersonalisationCase::CompactKindFour ||
           imageCase == PersonalisationCase::LongHeader;
}

}  // namespace kestrix::image
