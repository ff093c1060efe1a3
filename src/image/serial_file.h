#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "image/serial_counter.h"

// Reading SERIAL.TXT into the SerialCounter and writing it back, where technicians keep it: a
// symbolic link to a counter shared by several working folders, a file of another user, a folder
// in which no new file may be created.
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
// The same, and text receives the bytes that were scanned, so that they can be put back as
// they were.
[[nodiscard]] SerialReadResult ReadSerialFile(const std::filesystem::path& serialTxt,
                                              SerialCounter& counter, std::string& text);

// The whole of serialTxt, when it is a regular file of at most limit bytes; false otherwise.
// What a reservation puts back when it gives its number back.
[[nodiscard]] bool ReadWholeSerialFile(const std::filesystem::path& serialTxt, std::size_t limit,
                                       std::string& bytes);

enum class SerialSaveResult {
    Saved,
    CannotSave,  // show CannotSaveSerialTxtMessage; the file keeps its old contents
    NotRead,     // nothing written: the session did not read the file or has ended
};

enum class SerialWriteRule {
    // Replace by rename where that keeps the file's owner, group and mode, else write in place.
    ReplaceOrInPlace,
    // Always in place: the lock is held on SERIAL.TXT itself, which a rename would leave behind.
    InPlaceOnly,
};

// Where the counter really lives: a symbolic link is followed to the file it names, so that all
// folders sharing one counter write that one file. A name that does not exist stays as it is.
[[nodiscard]] std::filesystem::path ResolveSerialPath(const std::filesystem::path& serialTxt);

// Writes contents into SERIAL.TXT (followed where it is a link) so that at every moment the
// file holds either its old or its new contents, and flushes file and folder:
// - the usual way: the text goes to SerialReplacementPath with the old file's owner, group and
//   mode, is flushed, and renamed over the file;
// - where the replacement cannot be created (a folder that allows no new file) or cannot be
//   given the old owner (another user's file): in place. The new text is first written to
//   SerialJournalPath and flushed where the folder allows it, then written over the file in
//   one write (padded with blanks to the old length, so that a write cut short reads as the
//   new text) and the file cut to length; the journal is removed at the end.
// A SERIAL.TXT the user has made read-only is never written, as truncating it would fail too.
[[nodiscard]] SerialSaveResult SaveSerialText(
    const std::filesystem::path& serialTxt, std::string_view contents,
    SerialWriteRule rule = SerialWriteRule::ReplaceOrInPlace);

// SaveSerialText with FormatSerialFile(counter).
[[nodiscard]] SerialSaveResult SaveSerialFile(const std::filesystem::path& serialTxt,
                                              const SerialCounter& counter);

// Advances the counter, then saves it. The counter stays advanced when the save fails.
[[nodiscard]] SerialSaveResult AdvanceAndSaveSerialFile(const std::filesystem::path& serialTxt,
                                                        SerialCounter& counter);

// The file the new contents are written to before they replace serialTxt: beside it, and named
// after this process so that two copies of the tool never write into the same one.
[[nodiscard]] std::filesystem::path SerialReplacementPath(const std::filesystem::path& serialTxt);

// The journal of an in-place write: the new text followed by SerialJournalEnd.
[[nodiscard]] std::filesystem::path SerialJournalPath(const std::filesystem::path& serialTxt);
inline constexpr std::string_view SerialJournalEnd = "\n# end of journal\n";

enum class JournalOutcome {
    None,       // there was no journal
    Completed,  // a whole journal was written into SERIAL.TXT and removed
    Discarded,  // a journal cut short: the write it announced never began; removed
    Failed,     // the journal could not be completed or removed: do not read SERIAL.TXT
};

// Completes an in-place write that a killed run left unfinished. Call with the lock held,
// before SERIAL.TXT is read.
[[nodiscard]] JournalOutcome CompleteSerialJournal(const std::filesystem::path& serialTxt);

// Removes the SerialReplacementPath files of processes that are gone. Call with the lock held.
// Returns how many were removed.
int RemoveStaleReplacements(const std::filesystem::path& serialTxt);

}  // namespace kestrix::image
