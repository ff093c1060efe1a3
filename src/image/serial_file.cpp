#include "image/serial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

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

// Makes the rename itself durable. Some file systems cannot sync a directory; the new file is
// in place by then, so that is no reason to report the save as failed.
void SyncDirectoryOf(const std::filesystem::path& file) {
    FileDescriptor directory(::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Valid()) static_cast<void>(::fsync(directory.Get()));
}

enum class WriteOutcome { NotCreated, Failed, Written };

// Creates, writes, flushes and closes the replacement file. Only a file this call created is
// ever removed again, never one another process has put there.
[[nodiscard]] WriteOutcome WriteReplacement(const std::filesystem::path& replacement,
                                            std::string_view contents, const struct stat* old) {
    FileDescriptor file(
        ::open(replacement.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file.Valid()) return WriteOutcome::NotCreated;
    if (old != nullptr && ::fchmod(file.Get(), old->st_mode & 0777) != 0) {
        return WriteOutcome::Failed;
    }
    if (!WriteAll(file.Get(), contents) || ::fsync(file.Get()) != 0 || !file.Close()) {
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

}  // namespace

SerialReadResult ReadSerialFile(const std::filesystem::path& serialTxt, SerialCounter& counter) {
    // O_NONBLOCK keeps a pipe in the file's place from stalling the open; only a regular file
    // is read.
    FileDescriptor file(::open(serialTxt.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.Valid()) return SerialReadResult::CannotOpen;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return SerialReadResult::CannotOpen;
    }
    std::string text;
    if (ReadPrefix(file.Get(), SerialTxtReadLimit, text) == ReadOutcome::Failed) {
        return SerialReadResult::CannotOpen;
    }
    // Values held in memory in place of missing ones would restart or repeat the count, so a
    // file that does not carry all three numbers is refused.
    if (!HoldsAllSerialFields(text)) return SerialReadResult::NotCorrect;
    return ApplySerialText(text, counter) == SerialCheck::Accepted ? SerialReadResult::Read
                                                                   : SerialReadResult::NotCorrect;
}

SerialSaveResult SaveSerialFile(const std::filesystem::path& serialTxt,
                                const SerialCounter& counter) {
    struct stat old {};
    const bool oldExists = ::stat(serialTxt.c_str(), &old) == 0;
    if (oldExists && S_ISREG(old.st_mode) &&
        ::faccessat(AT_FDCWD, serialTxt.c_str(), W_OK, AT_EACCESS) != 0) {
        return SerialSaveResult::CannotSave;
    }
    const bool keepMode = oldExists && S_ISREG(old.st_mode);

    const std::filesystem::path replacement = SerialReplacementPath(serialTxt);
    // A file of this name can only be left over from a process that stopped while saving.
    if (::unlink(replacement.c_str()) != 0 && errno != ENOENT) return SerialSaveResult::CannotSave;
    const WriteOutcome outcome =
        WriteReplacement(replacement, FormatSerialFile(counter), keepMode ? &old : nullptr);
    if (outcome == WriteOutcome::NotCreated) return SerialSaveResult::CannotSave;
    if (outcome == WriteOutcome::Failed || ::rename(replacement.c_str(), serialTxt.c_str()) != 0) {
        static_cast<void>(::unlink(replacement.c_str()));
        return SerialSaveResult::CannotSave;
    }
    SyncDirectoryOf(serialTxt);
    return SerialSaveResult::Saved;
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

}  // namespace kestrix::image
