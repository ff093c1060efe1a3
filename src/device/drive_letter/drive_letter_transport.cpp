/*
 * Forwards the commands both drive-letter rows share to the pass-through functions, all acting on
 * this transport's link.
 */
#include "device/drive_letter/drive_letter_transport.h"

#include "device/drive_letter/pass_through_commands.h"

namespace kestrix::device {

bool DriveLetterTransport::OpenDrive(std::uint8_t letter) {
    return pass_through::OpenDrive(Context(), link_, letter);
}

void DriveLetterTransport::CloseDrive() {
    pass_through::CloseDrive(link_);
}

bool DriveLetterTransport::Inquiry(std::span<std::uint8_t> buffer) {
    return pass_through::Inquiry(Context(), link_, buffer);
}

// Only the drive handle is released here; the self-driver handle, the buffer and the kept requests
// stay in the link.
void DriveLetterTransport::ReleaseHeld() {
    CloseDrive();
}

}  // namespace kestrix::device
