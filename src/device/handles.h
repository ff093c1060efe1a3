#pragma once

#include "platform/owners.h"

namespace kestrix::device {

// Takes a handle CreateFileA returned into `owner`: false, with nothing held, when the
// open failed.
[[nodiscard]] inline bool TakeOpenedHandle(platform::Kernel& kernel, platform::Handle handle,
                                           platform::UniqueHandle& owner) {
    if (handle == platform::InvalidHandleValue || handle == 0) return false;
    owner = platform::UniqueHandle(kernel, handle);
    return true;
}

}  // namespace kestrix::device
