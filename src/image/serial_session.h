#pragma once

#include <filesystem>

#include "image/serial_counter.h"
#include "image/serial_file.h"
#include "image/serial_file_lock.h"

// One ISP run's use of SERIAL.TXT: the lock is taken before the file is read and held through
// the programming of the device until the advanced counter is written back, or until the run
// ends without success.
namespace kestrix::image {

class SerialSession {
  public:
    // A session that has read nothing and holds nothing.
    SerialSession() = default;
    SerialSession(const SerialSession&) = delete;
    SerialSession& operator=(const SerialSession&) = delete;
    // A moved-from session has ended: only one object may write back under the lock.
    SerialSession(SerialSession&& other) noexcept;
    SerialSession& operator=(SerialSession&& other) noexcept;
    ~SerialSession() = default;

    // Takes the lock, waiting while another copy of the tool holds it, then reads serialTxt
    // into counter. When the read fails the lock is released at once: the run stops there.
    [[nodiscard]] static SerialSession Begin(std::filesystem::path serialTxt,
                                             SerialCounter& counter);

    [[nodiscard]] SerialReadResult ReadResult() const { return readResult_; }
    [[nodiscard]] SerialLockState LockState() const { return lockState_; }

    // Advances counter and writes it back, then ends the session. Returns NotRead, changing
    // nothing, unless this session read the file and has not ended.
    [[nodiscard]] SerialSaveResult AdvanceAndSave(SerialCounter& counter);

    // Ends the session without writing, as destroying it does; the counter is not advanced.
    void End();

  private:
    std::filesystem::path serialTxt_;
    SerialFileLock lock_;
    SerialLockState lockState_ = SerialLockState::NotLocked;
    SerialReadResult readResult_ = SerialReadResult::CannotOpen;
    bool open_ = false;
};

}  // namespace kestrix::image
