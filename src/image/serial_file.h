#pragma once

#include <cstddef>
#include <filesystem>

#include "image/serial_counter.h"

// Reading SERIAL.TXT into the SerialCounter and writing it back.
namespace kestrix::image {

inline constexpr const char* SerialTxtFileName = "SERIAL.TXT";

// The file holds about twenty characters; only this much of a larger one is looked at.
inline constexpr std::size_t SerialTxtReadLimit = 4096;

enum class SerialReadResult {
    Read,        // the counter holds the file's values
    CannotOpen,  // show CannotOpenSerialTxtMessage
    NotCorrect,  // show SerialNotCorrectMessage
};

// Reads serialTxt and applies its text to counter (see ApplySerialText). Anything but a
// readable regular file, a directory or a pipe for example, cannot be opened. A file in which
// not all three numbers can be found (empty, binary, cut short) is NotCorrect. In both cases
// the counter is left as it was. Of a file longer than SerialTxtReadLimit only the first
// SerialTxtReadLimit bytes are scanned, less a number the limit cuts, which is never read short.
[[nodiscard]] SerialReadResult ReadSerialFile(const std::filesystem::path& serialTxt,
                                              SerialCounter& counter);

enum class SerialSaveResult {
    Saved,
    CannotSave,  // show CannotSaveSerialTxtMessage; the file keeps its old contents
    NotRead,     // nothing written: the session did not read the file or has ended
};

// Replaces serialTxt with FormatSerialFile(counter) so that at every moment the file holds
// either its old or its new contents: the text goes to SerialReplacementPath, is flushed to the
// disk, and is renamed over serialTxt. A SERIAL.TXT the user has made read-only is not replaced,
// as truncating it would fail too; otherwise its permissions carry over to the new file.
[[nodiscard]] SerialSaveResult SaveSerialFile(const std::filesystem::path& serialTxt,
                                              const SerialCounter& counter);

// Advances the counter, then saves it. The counter stays advanced when the save fails.
[[nodiscard]] SerialSaveResult AdvanceAndSaveSerialFile(const std::filesystem::path& serialTxt,
                                                        SerialCounter& counter);

// The file the new contents are written to before they replace serialTxt: beside it, and named
// after this process so that two copies of the tool never write into the same one.
[[nodiscard]] std::filesystem::path SerialReplacementPath(const std::filesystem::path& serialTxt);

}  // namespace kestrix::image
