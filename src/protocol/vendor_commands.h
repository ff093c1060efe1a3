#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/byte_order.h"

// The reader's vendor command set as SCSI command blocks: the 0x06 family (drive letter,
// port driver B and ASPI), the 0xFF family (drive letter with the self driver) and the
// standard INQUIRY. Pure builders: the transports send them, the simulated and emulated
// readers answer them, the trace decodes them; all of them through these names.
namespace kestrix::protocol {

enum class IspWriteMode : std::uint8_t { Program = 0, Verify = 1 };

inline constexpr std::size_t CdbSize = 12;
using Cdb = std::array<std::uint8_t, CdbSize>;
inline constexpr std::size_t AspiInquiryCdbSize = 6;
using AspiInquiryCdb = std::array<std::uint8_t, AspiInquiryCdbSize>;

// Data lengths of the commands.
inline constexpr std::uint32_t InquiryLength = 36;      // drive handle
inline constexpr std::uint32_t AspiInquiryLength = 40;  // through ASPI
inline constexpr std::uint32_t BlockLength = 512;
inline constexpr std::uint32_t DeviceInfoBlockLength = 528;
inline constexpr std::uint32_t CountAnswerLength = 8;
inline constexpr std::uint32_t IspStatusLength = 8;           // drive handle
inline constexpr std::uint32_t ExtendedIspStatusLength = 28;  // port driver B and ASPI
inline constexpr std::uint32_t MaxIspBlockLength = 65536;

// Byte positions, operation codes and sub-codes of the command blocks.
namespace cdb {
inline constexpr std::size_t OperationOffset = 0;
inline constexpr std::size_t SubCodeOffset = 1;
// 0x06 family, WriteIspBlock.
inline constexpr std::size_t ModeOffset = 2;
inline constexpr std::size_t RomSelectOffset = 3;
inline constexpr std::size_t LengthLowOffset = 4;
inline constexpr std::size_t LengthHighOffset = 5;
inline constexpr std::size_t UnitsOffset = 6;
// 0x06 family, JumpToIsp and GetIspStatus: the ISP select byte; byte 5 marks the extended
// JumpToIsp form.
inline constexpr std::size_t IspSelectOffset = 4;
inline constexpr std::uint8_t IspSelect = 0x08;
inline constexpr std::size_t ExtendedJumpOffset = 5;
inline constexpr std::uint8_t ExtendedJump = 0x08;
// 0x06 family, ReadDeviceInfo.
inline constexpr std::size_t ReadDeviceInfoFlagOffset = 8;
inline constexpr std::uint8_t ReadDeviceInfoFlag = 0x80;
// 0xFF family block reads: big-endian address, block count.
inline constexpr std::size_t AddressOffset = 2;
inline constexpr std::size_t BlockCountOffset = 8;
// INQUIRY.
inline constexpr std::size_t InquiryLunOffset = 1;
inline constexpr std::size_t InquiryLengthOffset = 4;

inline constexpr std::uint8_t VendorOperation = 0x06;
inline constexpr std::uint8_t DriverOperation = 0xFF;
inline constexpr std::uint8_t InquiryOperation = 0x12;

// 0x06 family.
inline constexpr std::uint8_t SubReadDeviceInfo = 0x05;
inline constexpr std::uint8_t SubJumpToIsp = 0xBF;
inline constexpr std::uint8_t SubGetIspStatus = 0xB0;
inline constexpr std::uint8_t SubWriteIspBlock = 0xB1;  // + the write mode
inline constexpr std::uint8_t SubWriteProgram = SubWriteIspBlock + 0;
inline constexpr std::uint8_t SubWriteVerify = SubWriteIspBlock + 1;
// 0xFF family.
inline constexpr std::uint8_t SubGetDeviceCount = 0x01;
inline constexpr std::uint8_t SubGetSlotCount = 0x02;
inline constexpr std::uint8_t SubReadBlocks = 0x03;
inline constexpr std::uint8_t SubReadBlocksAlt = 0x13;
}  // namespace cdb

// Which JumpToIsp block a transport sends: the drive-letter form, or the form port driver B
// and ASPI send, with byte 5 set.
enum class JumpToIspForm { DriveLetter, Extended };

namespace cdb_detail {

[[nodiscard]] inline Cdb Block(std::uint8_t operation, std::uint8_t subCode) {
    Cdb block{};
    block[cdb::OperationOffset] = operation;
    block[cdb::SubCodeOffset] = subCode;
    return block;
}

[[nodiscard]] inline Cdb BlockRead(std::uint8_t subCode, std::uint32_t address,
                                   std::uint8_t count) {
    Cdb block = Block(cdb::DriverOperation, subCode);
    core::PutBe32(block, cdb::AddressOffset, address);
    block[cdb::BlockCountOffset] = count;
    return block;
}

}  // namespace cdb_detail

// 0x06 family.
[[nodiscard]] inline Cdb ReadDeviceInfoCdb() {
    Cdb block = cdb_detail::Block(cdb::VendorOperation, cdb::SubReadDeviceInfo);
    block[cdb::ReadDeviceInfoFlagOffset] = cdb::ReadDeviceInfoFlag;
    return block;
}

[[nodiscard]] inline Cdb JumpToIspCdb(JumpToIspForm form) {
    Cdb block = cdb_detail::Block(cdb::VendorOperation, cdb::SubJumpToIsp);
    block[cdb::IspSelectOffset] = cdb::IspSelect;
    if (form == JumpToIspForm::Extended) block[cdb::ExtendedJumpOffset] = cdb::ExtendedJump;
    return block;
}

[[nodiscard]] inline Cdb GetIspStatusCdb() {
    Cdb block = cdb_detail::Block(cdb::VendorOperation, cdb::SubGetIspStatus);
    block[cdb::IspSelectOffset] = cdb::IspSelect;
    return block;
}

// `length` is the block's true length L (its low 16 bits travel), `paddedLength` P, the
// length rounded up to whole 512-byte units (P / 512 travels as one byte).
[[nodiscard]] inline Cdb WriteIspBlockCdb(IspWriteMode mode, std::uint8_t romSelectCode,
                                          std::uint32_t length, std::uint32_t paddedLength) {
    const auto modeByte = static_cast<std::uint8_t>(mode);
    Cdb block = cdb_detail::Block(cdb::VendorOperation,
                                  static_cast<std::uint8_t>(cdb::SubWriteIspBlock + modeByte));
    block[cdb::ModeOffset] = modeByte;
    block[cdb::RomSelectOffset] = romSelectCode;
    core::PutLe16(block, cdb::LengthLowOffset, static_cast<std::uint16_t>(length));
    block[cdb::UnitsOffset] = static_cast<std::uint8_t>(paddedLength / BlockLength);
    return block;
}

// 0xFF family.
[[nodiscard]] inline Cdb GetDeviceCountCdb() {
    return cdb_detail::Block(cdb::DriverOperation, cdb::SubGetDeviceCount);
}

[[nodiscard]] inline Cdb GetSlotCountCdb() {
    return cdb_detail::Block(cdb::DriverOperation, cdb::SubGetSlotCount);
}

[[nodiscard]] inline Cdb ReadBlocksCdb(std::uint32_t address, std::uint8_t count) {
    return cdb_detail::BlockRead(cdb::SubReadBlocks, address, count);
}

[[nodiscard]] inline Cdb ReadBlocksAltCdb(std::uint32_t address, std::uint8_t count) {
    return cdb_detail::BlockRead(cdb::SubReadBlocksAlt, address, count);
}

// INQUIRY on a drive handle (12-byte block) and through ASPI (6-byte block).
[[nodiscard]] inline Cdb InquiryCdb(std::uint8_t lun) {
    Cdb block{};
    block[cdb::OperationOffset] = cdb::InquiryOperation;
    block[cdb::InquiryLunOffset] = static_cast<std::uint8_t>(lun * 32);
    block[cdb::InquiryLengthOffset] = static_cast<std::uint8_t>(InquiryLength);
    return block;
}

[[nodiscard]] inline AspiInquiryCdb AspiInquiryCdbBytes() {
    AspiInquiryCdb block{};
    block[cdb::OperationOffset] = cdb::InquiryOperation;
    block[cdb::InquiryLengthOffset] = static_cast<std::uint8_t>(AspiInquiryLength);
    return block;
}

// L rounded up to the next multiple of 512 (L itself when already one), at most 65,536.
[[nodiscard]] inline std::uint32_t PaddedLength(std::uint32_t length) {
    const std::uint64_t rounded =
        (std::uint64_t{length} + BlockLength - 1) / BlockLength * BlockLength;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, MaxIspBlockLength));
}

}  // namespace kestrix::protocol
