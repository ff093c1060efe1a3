/*
 * Writes the model's current flash through SaveFlash when a file is set and the images differ from
 * the last successful save.
 */
#include "gadget/flash_keeper.h"

#include "gadget/flash_files.h"

namespace kestrix::gadget {

void FlashKeeper::Keep(const reader::ReaderModel& model) {
    if (!file_) return;
    const auto& state = model.Current();
    if (saved_ && state.firmware == firmware_ && state.msFirmware == msFirmware_) return;
    if (const std::string error = SaveFlash(*file_, state.firmware, state.msFirmware);
        !error.empty()) {
        // A failed save leaves the cached copies as they were, so the next call tries again.
        log_.Write(error);
        return;
    }
    firmware_ = state.firmware;
    msFirmware_ = state.msFirmware;
    saved_ = true;
}

}  // namespace kestrix::gadget
