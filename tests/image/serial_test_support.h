/*
 * Test helpers: a gtest printer for SerialCounter, a private scratch folder for each test, and
 * whole-file write and read in binary mode. Binary mode lets tests compare exact bytes.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "image/serial_counter.h"

namespace kestrix::image {

// Prints the fields in hex, then switches the stream back to decimal.
inline void PrintTo(const SerialCounter& c, std::ostream* os) {
    *os << std::hex << "{CEM 0x" << c.CEM << ", PC 0x" << c.PC << ", CNT 0x" << c.CNT << "}"
        << std::dec;
}

}  // namespace kestrix::image

namespace kestrix::image::testing_support {

// A directory of its own for one test, under the system temp directory, named after the test
// and the process, and removed with everything in it afterwards.
class ScratchDir {
  public:
    // Parameterized test names contain '/', which is replaced here. The pid keeps simultaneous
    // runs apart, and remove_all clears anything left from an earlier run.
    explicit ScratchDir(std::string_view suffix = "") {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("kestrix_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() /
                (name + "_" + std::to_string(::getpid()) + std::string(suffix));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code error;
        // Owner rights are added back first, because some tests make the folder read-only and
        // removal would then fail. Errors are swallowed into error_code.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(path_, error);
    }

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::filesystem::path Serial() const { return path_ / "SERIAL.TXT"; }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view contents) {
    // Binary mode and truncation write exactly the given bytes, with no line-end translation.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(file.good()) << path;
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kestrix::image::testing_support
