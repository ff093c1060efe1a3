#pragma once

#include <cstdint>
#include <span>

#include "device/block_source.h"
#include "device/device_context.h"
#include "device/drive_letter/drive_letter_link.h"
#include "protocol/vendor_commands.h"

// The drive-letter transport: vendor commands of the 0x06 family sent as SCSI pass-through
// requests to the reader's drive path, on the drive handle and in the buffer of `link`.
namespace kestrix::device::pass_through {

// Opens the drive path of `letter` into the link's drive handle (a drive handle left open is
// closed first). False when it cannot be opened; the drive handle is then 0.
[[nodiscard]] bool OpenDrive(DeviceContext& context, DriveLetterLink& link, std::uint8_t letter);
void CloseDrive(DriveLetterLink& link);

// Opens the first drive letter of the selected `record`. False when the record is not in use
// (nothing is opened) or the drive cannot be opened.
[[nodiscard]] bool OpenSelectedDrive(DeviceContext& context, DriveLetterLink& link,
                                     const DeviceRecord& record);

// Standard INQUIRY (logical unit 0); fills the first 36 bytes of `buffer`.
[[nodiscard]] bool Inquiry(DeviceContext& context, DriveLetterLink& link,
                           std::span<std::uint8_t> buffer);
// Fills the first 528 bytes of `buffer` with the device information answer.
[[nodiscard]] bool ReadDeviceInfo(DeviceContext& context, DriveLetterLink& link,
                                  std::span<std::uint8_t> buffer);
[[nodiscard]] bool JumpToIsp(DeviceContext& context, DriveLetterLink& link);
// `status` receives the answer byte in any case; it means something only on success.
[[nodiscard]] bool GetIspStatus(DeviceContext& context, DriveLetterLink& link,
                                std::uint8_t& status);

// Puts `data` (at most 65,536 bytes) at the start of the pass-through buffer's data area,
// followed by zeros up to `paddedLength`, and clears the header and sense areas: every byte
// WriteIspBlock sends with that padded length is written, as after clearing the whole buffer,
// and the image is copied once. The bytes past the padded block, which the request does not
// carry, are left as they are. With BlockSource::SameAsLastBlock and the same `data` and P as
// the block staged last, only the data bytes requests have written over since are staged again.
void StageIspData(DriveLetterLink& link, std::span<const std::uint8_t> data,
                  std::uint32_t paddedLength, BlockSource source = BlockSource::Fresh);
// Sends the staged data: `length` L, `paddedLength` P (a multiple of 512, at most 65,536).
// The buffer is not cleared. False without sending for a P the buffer cannot carry.
[[nodiscard]] bool WriteIspBlock(DeviceContext& context, DriveLetterLink& link,
                                 std::uint32_t length, std::uint32_t paddedLength,
                                 protocol::IspWriteMode mode);

}  // namespace kestrix::device::pass_through
