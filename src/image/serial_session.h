#pragma once

#include <filesystem>
#include <string>

#include "image/serial_counter.h"
#include "image/serial_file.h"
#include "image/serial_file_lock.h"

// One ISP run's use of SERIAL.TXT, written ahead: the number the run puts into the image is
// taken from the file and the file advanced past it, durably, before any byte of the image goes
// to the device. A run that ends with nothing sent gives the number back; once an image block
// was sent, the number stays used whatever happens after, so that a failed, killed or crashed
// run leaves a gap in the numbering and never a number that two readers carry. The lock is held
// only while the file is read and written, not while the device is programmed, so that several
// copies in one folder program in parallel.
namespace kestrix::image {

enum class SerialUse {
    Reserve,   // the run puts the number into the image: advance the file now
    ReadOnly,  // the run uses a DEVICE.TXT serial: read and check the file, never write it
};

enum class SerialReserveResult {
    Reserved,    // counter holds the number; the file holds the next one (ReadOnly: was read)
    CannotOpen,  // no SERIAL.TXT, or it cannot be read or locked: CannotOpenSerialTxtMessage
    NotCorrect,  // SerialNotCorrectMessage
    CannotSave,  // the advanced file could not be written: CannotSaveSerialTxtMessage
    TimedOut,    // another holder kept the lock past the limit: SerialLockTimedOutText
};

enum class SerialGiveBack {
    Restored,     // the file holds its old text again, byte for byte
    Gap,          // another run reserved since, or the file changed: the number stays unused
    CannotSave,   // the file could not be written back; the number stays unused
    NotReserved,  // nothing to give back
};

class SerialReservation {
  public:
    // A reservation that holds nothing.
    SerialReservation() = default;
    SerialReservation(const SerialReservation&) = delete;
    SerialReservation& operator=(const SerialReservation&) = delete;
    // A moved-from reservation holds nothing: only one object may give the number back.
    SerialReservation(SerialReservation&& other) noexcept;
    SerialReservation& operator=(SerialReservation&& other) noexcept;
    // Gives the number back when the run neither kept it nor gave it back itself, so that every
    // way out of a run before the device was written leaves the file as it found it.
    ~SerialReservation();

    // Locks SERIAL.TXT (a link followed), completes an in-place write a killed run left, removes
    // replacement files of processes that are gone, reads the file into counter and, for
    // SerialUse::Reserve, writes the advanced counter back; then unlocks.
    [[nodiscard]] static SerialReservation Reserve(const std::filesystem::path& serialTxt,
                                                   SerialCounter& counter, SerialUse use,
                                                   const SerialLockWait& wait = {});

    [[nodiscard]] SerialReserveResult Result() const { return result_; }
    // Who held the lock when the wait was given up (TimedOut).
    [[nodiscard]] const std::string& LockHolder() const { return lockHolder_; }
    // The number reserved, while the reservation holds one.
    [[nodiscard]] bool Holds() const { return pending_; }
    [[nodiscard]] const SerialCounter& Number() const { return number_; }

    // The number went into a device (an image block was sent): it stays used.
    void Keep();

    // Nothing of the image reached the device: when SERIAL.TXT still holds the number after the
    // reserved one, its old text is written back; otherwise the number becomes a gap.
    SerialGiveBack GiveBack();

  private:
    std::filesystem::path serialTxt_;  // resolved
    SerialLockWait wait_;
    SerialCounter number_;
    std::string oldText_;
    SerialWriteRule rule_ = SerialWriteRule::ReplaceOrInPlace;
    SerialReserveResult result_ = SerialReserveResult::CannotOpen;
    std::string lockHolder_;
    bool pending_ = false;
};

}  // namespace kestrix::image
