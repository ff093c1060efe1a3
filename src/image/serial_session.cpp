#include "image/serial_session.h"

#include <utility>

namespace kestrix::image {

SerialSession::SerialSession(SerialSession&& other) noexcept
    : serialTxt_(std::move(other.serialTxt_)),
      lock_(std::move(other.lock_)),
      lockState_(other.lockState_),
      readResult_(other.readResult_),
      open_(std::exchange(other.open_, false)) {}

SerialSession& SerialSession::operator=(SerialSession&& other) noexcept {
    if (this != &other) {
        serialTxt_ = std::move(other.serialTxt_);
        lock_ = std::move(other.lock_);
        lockState_ = other.lockState_;
        readResult_ = other.readResult_;
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

SerialSession SerialSession::Begin(std::filesystem::path serialTxt, SerialCounter& counter) {
    SerialSession session;
    session.serialTxt_ = std::move(serialTxt);
    session.lock_ = SerialFileLock::Acquire(session.serialTxt_);
    session.lockState_ = session.lock_.State();
    session.readResult_ = ReadSerialFile(session.serialTxt_, counter);
    session.open_ = session.readResult_ == SerialReadResult::Read;
    if (!session.open_) session.lock_.Release();
    return session;
}

SerialSaveResult SerialSession::AdvanceAndSave(SerialCounter& counter) {
    if (!open_) return SerialSaveResult::NotRead;
    const SerialSaveResult result = AdvanceAndSaveSerialFile(serialTxt_, counter);
    End();
    return result;
}

void SerialSession::End() {
    open_ = false;
    lock_.Release();
}

}  // namespace kestrix::image
