#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "gadget/line_log.h"
#include "reader/reader_model.h"

namespace kestrix::gadget {

// Keeps the reader's flash in its files (--save-flash): written whenever it differs from what
// was written last, so a device that is stopped, even a crashed one, loses nothing programmed.
class FlashKeeper {
  public:
    FlashKeeper(std::optional<std::filesystem::path> file, LineLog& log)
        : file_(std::move(file)), log_(log) {}

    void Keep(const reader::ReaderModel& model);

  private:
    std::optional<std::filesystem::path> file_;
    LineLog& log_;
    bool saved_ = false;
    std::vector<std::uint8_t> firmware_;
    std::vector<std::uint8_t> msFirmware_;
};

}  // namespace kestrix::gadget
