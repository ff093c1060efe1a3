#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

// A scratch working folder per test holding the demo's files (DEVICE.TXT, SERIAL.TXT at
// 0xa 0x12 0x0, the coded image and its companions), and worlds of N demo readers.
namespace kestrix::batch::testing {

class BatchFolder : public ::testing::Test {
  public:
    // A Windows XP world of `count` demo readers (E:, F:, ...), each reader's extra keys
    // merged from `extra` where given.
    static nlohmann::json ReadersWorld(std::size_t count,
                                       const std::vector<nlohmann::json>& extra = {}) {
        nlohmann::json world = {{"os", "winxp"}, {"drives", {"C", "D"}}};
        world["devices"] = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) {
            nlohmann::json reader = {
                {"hardwareCode", "204441"},
                {"stringAddress",
                 {{"stringAreaOffset", 256}, {"serialFactorA", 3}, {"serialFactorB", 26}}}};
            if (i < extra.size() && extra[i].is_object()) reader.update(extra[i]);
            world["devices"].push_back(reader);
        }
        return world;
    }

  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrix-batch-" + std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "work");
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(KESTRIX_SOURCE_DIR) / "demo"))
            std::filesystem::copy_file(entry.path(), dir_ / "work" / entry.path().filename());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path WriteWorld(const nlohmann::json& world) {
        const auto path = dir_ / "world.json";
        std::ofstream(path) << world.dump(2);
        return path;
    }

    std::string SerialTxt() const {
        std::ifstream in(dir_ / "work" / "SERIAL.TXT");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path Work() const { return dir_ / "work"; }

    std::filesystem::path dir_;
};

inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace kestrix::batch::testing
