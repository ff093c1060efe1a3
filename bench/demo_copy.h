// A copy of the demo working files in a scratch folder of the bench process's own, removed when
// the process ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace kestrix::bench {

class DemoCopy {
  public:
    explicit DemoCopy(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::copy(std::filesystem::path(KESTRIX_SOURCE_DIR) / "demo", path_,
                              std::filesystem::copy_options::recursive);
    }
    ~DemoCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DemoCopy(const DemoCopy&) = delete;
    DemoCopy& operator=(const DemoCopy&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kestrix::bench
