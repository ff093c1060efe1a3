/*
 * Checks and reads the files a command names. ReadInputFile opens a file first, judges the opened
 * descriptor, and then reads at most the size limit. The Problem checks only look at a path
 * through stat and access. FirstPathProblem runs the matching check on each path option in order
 * and reports the first failure, prefixed with the option and its path.
 */
#include "core/input_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/posix_calls.h"

namespace kestrix::core {
namespace {

// Callers pass errno straight after the failing call, before another call can overwrite it.
[[nodiscard]] std::string SystemReason(int error) {
    return std::strerror(error);
}

[[nodiscard]] std::string TooLarge(std::uintmax_t maxBytes) {
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

// What a stat result says against reading the file; nothing for a regular file of fitting size.
[[nodiscard]] std::optional<std::string> StatProblem(const struct stat& info,
                                                     std::uintmax_t maxBytes) {
    // Directories are tested first so they get their own message; any other non-regular type is
    // refused before its size is compared.
    if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
    if (!S_ISREG(info.st_mode)) return "is not a regular file (a pipe, a device or a socket)";
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return TooLarge(maxBytes);
    return std::nullopt;
}

// Closes the descriptor it holds on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return fd_; }

  private:
    int fd_;
};

// A bare file name has an empty parent, which is taken as the current folder: "out.json" gives
// ".", and "logs/out.json" gives "logs".
[[nodiscard]] std::filesystem::path FolderOf(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

InputFileRead ReadInputFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    // Not blocking: opening a pipe without a writer would wait for one. The type is taken from
    // the opened file, so a file swapped after a look at its name is still judged.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        return {std::nullopt, InputFileFault::CannotOpen,
                "cannot be opened: " + SystemReason(errno)};
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return {std::nullopt, InputFileFault::CannotRead, "cannot be looked at"};
    // A regular file can fail here only on its size, so it is TooLarge; any other failure is a
    // type problem.
    if (auto problem = StatProblem(info, maxBytes)) {
        const bool regular = S_ISREG(info.st_mode);
        return {std::nullopt, regular ? InputFileFault::TooLarge : InputFileFault::NotRegular,
                *problem};
    }

    // One byte more than allowed tells a file that grew past the limit after the look.
    std::string bytes;
    const std::size_t limit = static_cast<std::size_t>(maxBytes);
    // The buffer starts at the stated size plus one: a 10-byte file under a 100-byte limit gets 11
    // bytes, and the read that returns 0 into the spare byte ends the loop.
    bytes.resize(std::min(limit, static_cast<std::size_t>(info.st_size)) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            // A full buffer stops the loop once it holds more than the limit; otherwise it
            // doubles, capped at limit+1, so a growing file is read only one byte past the limit.
            if (used > limit) break;
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {std::nullopt, InputFileFault::CannotRead,
                    "cannot be read: " + SystemReason(errno)};
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    // Holding limit+1 bytes means the file outgrew the limit after fstat.
    if (used > limit) return {std::nullopt, InputFileFault::TooLarge, TooLarge(maxBytes)};
    bytes.resize(used);
    return {std::move(bytes), InputFileFault::None, {}};
}

std::optional<std::string> InputFileProblem(const std::filesystem::path& path,
                                            std::uintmax_t maxBytes) {
    // Only stat and access are used here, so the file can still change before it is read;
    // ReadInputFile judges it again.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return "does not exist";
        return "cannot be looked at: " + SystemReason(errno);
    }
    if (auto problem = StatProblem(info, maxBytes)) return problem;
    if (::access(path.c_str(), R_OK) != 0) return "cannot be read: " + SystemReason(errno);
    return std::nullopt;
}

std::optional<std::string> OutputFileProblem(const std::filesystem::path& path) {
    if (path.empty()) return "is an empty name";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
        // Character devices and pipes are accepted as outputs besides regular files.
        if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode))
            return "is not a regular file";
        if (::access(path.c_str(), W_OK) != 0) return "cannot be written: " + SystemReason(errno);
        return std::nullopt;
    }
    // ENOTDIR is grouped with ENOENT, so a path whose folder part is wrong reaches the folder
    // check and is reported there.
    if (errno != ENOENT && errno != ENOTDIR) return "cannot be looked at: " + SystemReason(errno);
    const std::filesystem::path folder = FolderOf(path);
    if (auto problem = FolderProblem(folder)) return "cannot be created: its folder " + *problem;
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot be created in its folder: " + SystemReason(errno);
    return std::nullopt;
}

std::optional<std::string> FolderProblem(const std::filesystem::path& path) {
    if (path.empty()) return "is an empty name";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing component and a component that is a file both read as "does not exist".
        if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
        return "cannot be looked at: " + SystemReason(errno);
    }
    if (!S_ISDIR(info.st_mode)) return "is not a folder";
    return std::nullopt;
}

std::optional<std::string> FirstPathProblem(std::span<const PathOption> options) {
    for (const PathOption& option : options) {
        std::optional<std::string> problem;
        switch (option.role) {
            case PathRole::InputFile:
                problem = InputFileProblem(option.path);
                break;
            case PathRole::OutputFile:
                problem = OutputFileProblem(option.path);
                break;
            case PathRole::Folder:
                problem = FolderProblem(option.path);
                break;
        }
        // The first failing option ends the check, for example "--state out/x.json: cannot be
        // created: its folder does not exist".
        if (problem)
            return std::string(option.option) + " " + option.path.string() + ": " + *problem;
    }
    return std::nullopt;
}

}  // namespace kestrix::core
