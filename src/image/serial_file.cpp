#include "image/serial_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "core/posix_calls.h"

namespace kestrix::image {
namespace {

// Closes the descriptor it holds when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }

    // Closes now and reports whether the close succeeded: a failed close can mean lost data.
    [[nodiscard]] bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

[[nodiscard]] bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Characters that may continue a number a "%x" scan is reading.
[[nodiscard]] bool ContinuesNumber(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
           c == 'X';
}

enum class ReadOutcome { Complete, Truncated, Failed };

// Reads at most limit bytes into text; Truncated when the file holds more. A number that the
// limit cuts is left out whole, so that it is never read short; text that merely ends at the
// limit, such as numbers followed by a long run of zero bytes, is kept.
[[nodiscard]] ReadOutcome ReadPrefix(int fd, std::size_t limit, std::string& text) {
    std::array<char, 1024> chunk;
    while (text.size() <= limit) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return ReadOutcome::Failed;
        }
        if (got == 0) return ReadOutcome::Complete;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    std::size_t end = limit;
    if (ContinuesNumber(text[limit])) {
        while (end > 0 && !IsBlank(text[end - 1])) --end;
    }
    text.resize(end);
    return ReadOutcome::Truncated;
}

[[nodiscard]] bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

[[nodiscard]] std::filesystem::path DirectoryOf(const std::filesystem::path& file) {
    std::filesystem::path directory = file.parent_path();
    return directory.empty() ? std::filesystem::path(".") : directory;
}

// Makes a rename, a creation or a removal durable. Some file systems cannot sync a directory;
// the change is made by then, so that is no reason to report the save as failed.
void SyncDirectoryOf(const std::filesystem::path& file) {
    FileDescriptor directory(::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Valid()) static_cast<void>(::fsync(directory.Get()));
}

enum class WriteOutcome { NotCreated, NotPermitted, Failed, Written };

// Whether an error creating a file means that the folder allows no new file, in which case the
// file can still be written in place.
[[nodiscard]] bool IsPermissionError(int error) {
    return error == EACCES || error == EPERM;
}

// Creates, writes, flushes and closes the replacement file with the old file's owner, group
// and mode. Only a file this call created is ever removed again, never one another process has
// put there.
[[nodiscard]] WriteOutcome WriteReplacement(const std::filesystem::path& replacement,
                                            std::string_view contents, const struct stat* old) {
    FileDescriptor file(
        ::open(replacement.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file.Valid()) {
        return IsPermissionError(errno) ? WriteOutcome::NotPermitted : WriteOutcome::NotCreated;
    }
    if (old != nullptr) {
        // Only the owner's own or root's process may hand a file to another owner; where this
        // one cannot, the caller writes in place instead of changing whose file it is.
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
            ::fchown(file.Get(), old->st_uid, old->st_gid) != 0) {
            return WriteOutcome::NotPermitted;
        }
        if (::fchmod(file.Get(), old->st_mode & 07777) != 0) return WriteOutcome::Failed;
    }
    if (!WriteAll(file.Get(), contents) || ::fsync(file.Get()) != 0 || !file.Close()) {
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

// The text written over the file in place: contents, then blanks up to the old length (at most
// the part that is read), so that a write cut short after any byte still reads as old or new
// numbers and never as a mix of digits.
[[nodiscard]] std::string PaddedText(std::string_view contents, off_t oldSize) {
    std::string padded(contents);
    const std::size_t cover =
        std::min(static_cast<std::size_t>(std::max<off_t>(oldSize, 0)), SerialTxtReadLimit);
    if (padded.size() < cover) padded.append(cover - padded.size(), ' ');
    return padded;
}

// One write at the start of the open file, flushed, then the file cut to the new length.
[[nodiscard]] bool OverwriteInPlace(int fd, std::string_view contents, off_t oldSize) {
    const std::string padded = PaddedText(contents, oldSize);
    std::string_view rest = padded;
    off_t at = 0;
    while (!rest.empty()) {
        const ssize_t written = ::pwrite(fd, rest.data(), rest.size(), at);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
        at += written;
    }
    if (::fsync(fd) != 0) return false;
    if (::ftruncate(fd, static_cast<off_t>(contents.size())) != 0) return false;
    return ::fsync(fd) == 0;
}

enum class JournalWrite { Written, NotPermitted, Failed };

[[nodiscard]] JournalWrite WriteJournal(const std::filesystem::path& journal,
                                        std::string_view contents, mode_t mode) {
    FileDescriptor file(::open(journal.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                               mode & 0666));
    if (!file.Valid()) {
        return IsPermissionError(errno) ? JournalWrite::NotPermitted : JournalWrite::Failed;
    }
    std::string text(contents);
    text += SerialJournalEnd;
    if (!WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0 || !file.Close()) {
        return JournalWrite::Failed;
    }
    SyncDirectoryOf(journal);
    return JournalWrite::Written;
}

[[nodiscard]] SerialSaveResult SaveInPlace(const std::filesystem::path& serialTxt,
                                           std::string_view contents) {
    FileDescriptor file(
        ::open(serialTxt.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file.Valid()) return SerialSaveResult::CannotSave;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return SerialSaveResult::CannotSave;
    }
    const std::filesystem::path journal = SerialJournalPath(serialTxt);
    const JournalWrite journalWrite = WriteJournal(journal, contents, status.st_mode);
    // A folder that allows no new file keeps no journal: the one small write stands alone.
    if (journalWrite == JournalWrite::Failed) {
        static_cast<void>(::unlink(journal.c_str()));
        return SerialSaveResult::CannotSave;
    }
    if (!OverwriteInPlace(file.Get(), contents, status.st_size))
        return SerialSaveResult::CannotSave;
    if (journalWrite == JournalWrite::Written) {
        static_cast<void>(::unlink(journal.c_str()));
        SyncDirectoryOf(journal);
    }
    return SerialSaveResult::Saved;
}

[[nodiscard]] bool ProcessIsGone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

SerialReadResult ReadSerialFile(const std::filesystem::path& serialTxt, SerialCounter& counter) {
    std::string text;
    return ReadSerialFile(serialTxt, counter, text);
}

SerialReadResult ReadSerialFile(const std::filesystem::path& serialTxt, SerialCounter& counter,
                                std::string& text) {
    text.clear();
    // O_NONBLOCK keeps a pipe in the file's place from stalling the open; only a regular file
    // is read.
    FileDescriptor file(::open(serialTxt.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.Valid()) return SerialReadResult::CannotOpen;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return SerialReadResult::CannotOpen;
    }
    if (ReadPrefix(file.Get(), SerialTxtReadLimit, text) == ReadOutcome::Failed) {
        return SerialReadResult::CannotOpen;
    }
    // Values held in memory in place of missing ones would restart or repeat the count, so a
    // file that does not carry all three numbers is refused.
    if (!HoldsAllSerialFields(text)) return SerialReadResult::NotCorrect;
    return ApplySerialText(text, counter) == SerialCheck::Accepted ? SerialReadResult::Read
                                                                   : SerialReadResult::NotCorrect;
}

bool ReadWholeSerialFile(const std::filesystem::path& serialTxt, std::size_t limit,
                         std::string& bytes) {
    bytes.clear();
    FileDescriptor file(::open(serialTxt.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return ReadPrefix(file.Get(), limit, bytes) == ReadOutcome::Complete;
}

std::filesystem::path ResolveSerialPath(const std::filesystem::path& serialTxt) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(serialTxt, error))) {
        return serialTxt;
    }
    std::filesystem::path target = std::filesystem::canonical(serialTxt, error);
    if (!error) return target;
    // A link to a file that does not exist (yet): follow it by hand, so that the file is
    // created where the link points.
    std::filesystem::path current = serialTxt;
    for (int depth = 0; depth < 40; ++depth) {
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) return current;
        current = next.is_absolute() ? next : DirectoryOf(current) / next;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) {
            return current;
        }
    }
    return serialTxt;
}

SerialSaveResult SaveSerialText(const std::filesystem::path& named, std::string_view contents,
                                SerialWriteRule rule) {
    const std::filesystem::path serialTxt = ResolveSerialPath(named);
    struct stat old {};
    const bool oldExists = ::stat(serialTxt.c_str(), &old) == 0;
    if (oldExists && !S_ISREG(old.st_mode)) return SerialSaveResult::CannotSave;
    if (oldExists && ::faccessat(AT_FDCWD, serialTxt.c_str(), W_OK, AT_EACCESS) != 0) {
        return SerialSaveResult::CannotSave;
    }
    if (oldExists && rule == SerialWriteRule::InPlaceOnly) return SaveInPlace(serialTxt, contents);

    const std::filesystem::path replacement = SerialReplacementPath(serialTxt);
    // A file of this name can only be left over from a process that stopped while saving.
    if (::unlink(replacement.c_str()) != 0 && errno != ENOENT && !IsPermissionError(errno)) {
        return SerialSaveResult::CannotSave;
    }
    const WriteOutcome outcome =
        WriteReplacement(replacement, contents, oldExists ? &old : nullptr);
    switch (outcome) {
        case WriteOutcome::Written:
            if (::rename(replacement.c_str(), serialTxt.c_str()) == 0) {
                SyncDirectoryOf(serialTxt);
                return SerialSaveResult::Saved;
            }
            static_cast<void>(::unlink(replacement.c_str()));
            return SerialSaveResult::CannotSave;
        case WriteOutcome::NotPermitted:
            static_cast<void>(::unlink(replacement.c_str()));
            return oldExists ? SaveInPlace(serialTxt, contents) : SerialSaveResult::CannotSave;
        case WriteOutcome::Failed:
            static_cast<void>(::unlink(replacement.c_str()));
            return SerialSaveResult::CannotSave;
        case WriteOutcome::NotCreated:
            break;
    }
    return SerialSaveResult::CannotSave;
}

SerialSaveResult SaveSerialFile(const std::filesystem::path& serialTxt,
                                const SerialCounter& counter) {
    return SaveSerialText(serialTxt, FormatSerialFile(counter));
}

SerialSaveResult AdvanceAndSaveSerialFile(const std::filesystem::path& serialTxt,
                                          SerialCounter& counter) {
    AdvanceSerialCounter(counter);
    return SaveSerialFile(serialTxt, counter);
}

std::filesystem::path SerialReplacementPath(const std::filesystem::path& serialTxt) {
    std::filesystem::path replacement = serialTxt;
    replacement += ".";
    replacement += std::to_string(::getpid());
    replacement += ".new";
    return replacement;
}

std::filesystem::path SerialJournalPath(const std::filesystem::path& serialTxt) {
    std::filesystem::path journal = serialTxt;
    journal += ".journal";
    return journal;
}

JournalOutcome CompleteSerialJournal(const std::filesystem::path& serialTxt) {
    const std::filesystem::path journal = SerialJournalPath(serialTxt);
    FileDescriptor file(
        ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!file.Valid()) return errno == ENOENT ? JournalOutcome::None : JournalOutcome::Failed;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return JournalOutcome::Failed;
    }
    std::string text;
    if (ReadPrefix(file.Get(), SerialTxtReadLimit, text) != ReadOutcome::Complete) {
        return JournalOutcome::Failed;
    }
    static_cast<void>(file.Close());
    if (!text.ends_with(SerialJournalEnd)) {
        // The journal was cut short while it was written, so SERIAL.TXT was not yet touched.
        if (::unlink(journal.c_str()) != 0) return JournalOutcome::Failed;
        SyncDirectoryOf(journal);
        return JournalOutcome::Discarded;
    }
    text.resize(text.size() - SerialJournalEnd.size());
    FileDescriptor target(
        ::open(serialTxt.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat targetStatus {};
    if (!target.Valid() || ::fstat(target.Get(), &targetStatus) != 0 ||
        !S_ISREG(targetStatus.st_mode) ||
        !OverwriteInPlace(target.Get(), text, targetStatus.st_size) || !target.Close()) {
        return JournalOutcome::Failed;
    }
    if (::unlink(journal.c_str()) != 0) return JournalOutcome::Failed;
    SyncDirectoryOf(journal);
    return JournalOutcome::Completed;
}

int RemoveStaleReplacements(const std::filesystem::path& serialTxt) {
    const std::string prefix = serialTxt.filename().string() + ".";
    constexpr std::string_view Suffix = ".new";
    std::error_code error;
    std::filesystem::directory_iterator entries(DirectoryOf(serialTxt), error);
    if (error) return 0;
    int removed = 0;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(Suffix)) continue;
        const std::string_view digits = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - Suffix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
        if (pid != ::getpid() && !ProcessIsGone(pid)) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    if (removed > 0) SyncDirectoryOf(serialTxt);
    return removed;
}

}  // namespace kestrix::image
