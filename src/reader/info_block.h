#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reader/reader_config.h"

// The answers a reader builds from its identity: the 528-byte device information block and
// the standard INQUIRY data.
namespace kestrix::reader {

using InfoBlock = protocol::DeviceInfoBlock;

inline constexpr std::size_t StandardInquirySize = 36;
inline constexpr std::size_t InquiryAnswerSize = 96;

// The information block of a reader with this identity, or its raw "infoBlock". While the
// Memory Stick side runs its ISP code (`msIspCode`), the Memory Stick revision field carries
// that code's revision.
[[nodiscard]] InfoBlock BuildInfoBlock(const Reader& reader, bool msIspCode);

struct InquiryIdentity {
    std::string_view vendor;
    std::string_view product;
    std::string_view revision;
    bool removable = true;
};

// Standard INQUIRY data (36 bytes, then zeros up to InquiryAnswerSize); the texts are padded
// with spaces.
[[nodiscard]] std::array<std::uint8_t, InquiryAnswerSize> BuildInquiry(const InquiryIdentity& id);

}  // namespace kestrix::reader
