#pragma once

#include <cstdint>
#include <span>

#include "device/drive_letter/drive_letter_link.h"
#include "device/transport.h"

namespace kestrix::device {

// What both drive-letter rows (pass-through, the self driver) share: the family's handles and
// buffers, the drive handle's commands that discovery probes drives with, and the Close
// button, which releases the drive handle.
class DriveLetterTransport : public Transport {
  public:
    [[nodiscard]] bool OpenDrive(std::uint8_t letter);
    void CloseDrive();
    [[nodiscard]] bool Inquiry(std::span<std::uint8_t> buffer);
    // The open drive handle, 0 when none is open.
    [[nodiscard]] platform::Handle DriveHandle() const { return link_.drive.Get(); }

    void ReleaseHeld() override;

    // Takes over what the family's other row holds (handles, buffer, kept requests).
    void TakeOver(DriveLetterTransport& other) { link_ = std::move(other.link_); }
    [[nodiscard]] DriveLetterLink& Link() { return link_; }

  protected:
    using Transport::Transport;

    DriveLetterLink link_;
};

}  // namespace kestrix::device
