/*
 * Reserves a serial number by resolving SERIAL.TXT, locking it, completing a journal left by a
 * killed run, removing stale replacements and reading the counter. For SerialUse::Reserve it also
 * saves the advanced counter and keeps the old text. The lock is local to Reserve and is released
 * when it returns. GiveBack locks again and restores the old text only when the file still holds
 * exactly what Reserve wrote. pending_ marks the one object entitled to give the number back; a
 * move hands it on, and the destructor gives back any number that was not kept.
 */
#include "image/serial_session.h"

#include <utility>

namespace kestrix::image {
namespace {

// A file of up to 1 MiB is put back whole; a larger one keeps only the part ReadSerialFile
// scanned.
constexpr std::size_t SerialRestoreLimit = 1 << 20;

// When the lock is on SERIAL.TXT itself, a rename would leave the lock on the replaced file, so
// only in-place writes are allowed.
[[nodiscard]] SerialWriteRule RuleFor(const SerialFileLock& lock) {
    return lock.Place() == SerialLockPlace::SerialTxt ? SerialWriteRule::InPlaceOnly
                                                      : SerialWriteRule::ReplaceOrInPlace;
}

}  // namespace

SerialReservation::SerialReservation(SerialReservation&& other) noexcept
    : serialTxt_(std::move(other.serialTxt_)),
      wait_(std::move(other.wait_)),
      number_(other.number_),
      oldText_(std::move(other.oldText_)),
      rule_(other.rule_),
      result_(other.result_),
      lockHolder_(std::move(other.lockHolder_)),
      pending_(std::exchange(other.pending_, false)) {}

SerialReservation& SerialReservation::operator=(SerialReservation&& other) noexcept {
    if (this != &other) {
        // This object's own pending number is given back before it takes over other's, so that
        // number is not lost silently.
        static_cast<void>(GiveBack());
        serialTxt_ = std::move(other.serialTxt_);
        wait_ = std::move(other.wait_);
        number_ = other.number_;
        oldText_ = std::move(other.oldText_);
        rule_ = other.rule_;
        result_ = other.result_;
        lockHolder_ = std::move(other.lockHolder_);
        pending_ = std::exchange(other.pending_, false);
    }
    return *this;
}

SerialReservation::~SerialReservation() {
    static_cast<void>(GiveBack());
}

SerialReservation SerialReservation::Reserve(const std::filesystem::path& serialTxt,
                                             SerialCounter& counter, SerialUse use,
                                             const SerialLockWait& wait) {
    SerialReservation reservation;
    reservation.serialTxt_ = ResolveSerialPath(serialTxt);
    // wait is kept so that GiveBack later waits with the same limit and notice.
    reservation.wait_ = wait;
    // A missing SERIAL.TXT cannot be opened: no lock file is left behind for it.
    std::error_code error;
    if (!std::filesystem::exists(reservation.serialTxt_, error)) {
        reservation.result_ = SerialReserveResult::CannotOpen;
        return reservation;
    }
    // The lock is released at every return from Reserve, including success, so the device is
    // programmed without holding it.
    SerialFileLock lock = SerialFileLock::Acquire(reservation.serialTxt_, wait);
    switch (lock.State()) {
        case SerialLockState::Held:
            break;
        case SerialLockState::TimedOut:
            reservation.result_ = SerialReserveResult::TimedOut;
            reservation.lockHolder_ = lock.Holder();
            return reservation;
        case SerialLockState::NotLocked:
        case SerialLockState::LinkRefused:
            // A number that cannot be handed out under the lock could be handed out twice.
            reservation.result_ = SerialReserveResult::CannotOpen;
            return reservation;
    }
    reservation.rule_ = RuleFor(lock);
    // This runs before the read, so a half-finished in-place write is completed before its text is
    // taken as the counter.
    if (CompleteSerialJournal(reservation.serialTxt_) == JournalOutcome::Failed) {
        reservation.result_ = SerialReserveResult::CannotOpen;
        return reservation;
    }
    static_cast<void>(RemoveStaleReplacements(reservation.serialTxt_));

    switch (ReadSerialFile(reservation.serialTxt_, counter, reservation.oldText_)) {
        case SerialReadResult::Read:
            break;
        case SerialReadResult::CannotOpen:
            reservation.result_ = SerialReserveResult::CannotOpen;
            return reservation;
        case SerialReadResult::NotCorrect:
            reservation.result_ = SerialReserveResult::NotCorrect;
            return reservation;
    }
    reservation.number_ = counter;
    if (use == SerialUse::Reserve) {
        // Put back whole where it is of a sensible size; of a larger file the part that was read.
        std::string whole;
        // The whole file is read again under the same lock. When that fails, for example for a
        // file over 1 MiB, oldText_ keeps the scanned prefix.
        if (ReadWholeSerialFile(reservation.serialTxt_, SerialRestoreLimit, whole)) {
            reservation.oldText_ = std::move(whole);
        }
        SerialCounter next = counter;
        AdvanceSerialCounter(next);
        // A failed save returns with pending_ still false, so the destructor writes nothing back.
        if (SaveSerialText(reservation.serialTxt_, FormatSerialFile(next), reservation.rule_) !=
            SerialSaveResult::Saved) {
            reservation.result_ = SerialReserveResult::CannotSave;
            return reservation;
        }
        // This is set only after a durable save. ReadOnly never sets it, so GiveBack does nothing
        // for that use.
        reservation.pending_ = true;
    }
    reservation.result_ = SerialReserveResult::Reserved;
    return reservation;
}

void SerialReservation::Keep() {
    pending_ = false;
}

SerialGiveBack SerialReservation::GiveBack() {
    if (!pending_) return SerialGiveBack::NotReserved;
    // pending_ is cleared first, so the give-back is tried only once whatever its outcome, and a
    // second call returns NotReserved.
    pending_ = false;
    SerialFileLock lock = SerialFileLock::Acquire(serialTxt_, wait_);
    // When the lock cannot be taken, nothing is written without it, and the number becomes a gap.
    if (lock.State() != SerialLockState::Held) return SerialGiveBack::Gap;
    if (CompleteSerialJournal(serialTxt_) == JournalOutcome::Failed) return SerialGiveBack::Gap;
    SerialCounter now;
    std::string text;
    SerialCounter next = number_;
    AdvanceSerialCounter(next);
    // Only the exact text this run wrote shows that nobody reserved since.
    if (ReadSerialFile(serialTxt_, now, text) != SerialReadResult::Read ||
        text != FormatSerialFile(next)) {
        return SerialGiveBack::Gap;
    }
    // The rule comes from the lock just taken, because it may sit in a different place from the
    // lock Reserve held.
    return SaveSerialText(serialTxt_, oldText_, RuleFor(lock)) == SerialSaveResult::Saved
               ? SerialGiveBack::Restored
               : SerialGiveBack::CannotSave;
}

}  // namespace kestrix::image
