// Every path kestrix-cli is given is looked at before anything runs: a path that cannot serve
// is a usage error (exit 2) naming the option and the path, and the run has not started — no
// reader programmed, SERIAL.TXT as it was, no state or trace file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace kestrix::cli {
namespace {

namespace fs = std::filesystem;

// A copy of the demo working folder (DEVICE.TXT, firmware files, SERIAL.TXT) and, beside it,
// the odd things a path may name.
class BadPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // A table row's name holds a '/', which would leave its parent folder behind.
        std::string name = test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root_ = fs::temp_directory_path() /
                ("kestrix-paths-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(Work());
        for (const auto& entry : fs::directory_iterator(fs::path(KESTRIX_SOURCE_DIR) / "demo"))
            fs::copy_file(entry.path(), Work() / entry.path().filename());
        ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
        // One byte over the 16 MiB an input file may hold, without writing it.
        std::ofstream(Path("huge.json"));
        fs::resize_file(Path("huge.json"), 16u * 1024u * 1024u + 1u);
        fs::create_directories(Path("folder"));
        std::ofstream(Path("plain")) << "x";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(Path("locked"), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    [[nodiscard]] fs::path Work() const { return root_ / "work"; }
    [[nodiscard]] std::string Path(const std::string& name) const {
        if (name.starts_with("/")) return name;
        return (root_ / name).string();
    }
    [[nodiscard]] std::string SerialTxt() const {
        std::ifstream file(Work() / "SERIAL.TXT");
        return {std::istreambuf_iterator<char>(file), {}};
    }
    [[nodiscard]] std::vector<std::string> RootEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
};

struct PathCase {
    const char* name;
    const char* option;
    const char* path;     // under the scratch folder unless absolute
    const char* problem;  // what the message says after "OPTION PATH: "
};

const PathCase PathCases[] = {
    {"StateInMissingFolder", "--state", "/nonexistent/x.json",
     "cannot be created: its folder does not exist"},
    {"StateIsAFolder", "--state", "folder", "is a directory, not a file"},
    {"StateBelowAFile", "--state", "plain/x.json", "cannot be created: its folder is not a folder"},
    {"TraceInMissingFolder", "--trace", "/nonexistent/t.jsonl",
     "cannot be created: its folder does not exist"},
    {"TraceIsAFolder", "--trace", "folder", "is a directory, not a file"},
    {"WorkdirMissing", "--workdir", "/nonexistent", "does not exist"},
    {"WorkdirIsAFile", "--workdir", "plain", "is not a folder"},
    {"WorldMissing", "--world", "/nonexistent/world.json", "does not exist"},
    {"WorldIsAPipe", "--world", "pipe", "is not a regular file (a pipe, a device or a socket)"},
    {"WorldIsADevice", "--world", "/dev/zero",
     "is not a regular file (a pipe, a device or a socket)"},
    {"WorldIsAFolder", "--world", "folder", "is a directory, not a file"},
    {"WorldTooLarge", "--world", "huge.json", "larger than 16777216 bytes"},
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class BadPathRows : public BadPaths, public ::testing::WithParamInterface<PathCase> {};

TEST_P(BadPathRows, AreUsageErrorsBeforeAnythingRuns) {
    const PathCase& c = GetParam();
    const std::string before = SerialTxt();
    const std::vector<std::string> entriesBefore = RootEntries();
    std::vector<std::string> arguments = {"--workdir", Work().string(), "--json"};
    arguments.insert(arguments.end(), {c.option, Path(c.path), "isp-ena", "isp"});
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(RunCli(arguments, out, err), ExitUsage);

    EXPECT_EQ(err.str(), std::string("kestrix-cli: ") + c.option + " " + Path(c.path) + ": " +
                             c.problem + "\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(SerialTxt(), before);
    EXPECT_EQ(RootEntries(), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, BadPathRows, ::testing::ValuesIn(PathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that allows no new file; root may write anywhere, so the row needs another user.
TEST_F(BadPaths, StateInAReadOnlyFolderIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may create files in a read-only folder";
    fs::create_directories(Path("locked"));
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(
        RunCli({"--workdir", Work().string(), "--state", Path("locked/s.json"), "isp-ena", "isp"},
               out, err),
        ExitUsage);
    EXPECT_TRUE(err.str().starts_with("kestrix-cli: --state " + Path("locked/s.json") +
                                      ": cannot be created in its folder"))
        << err.str();
}

// Good paths still run: an existing state file is replaced, a character device takes a trace.
TEST_F(BadPaths, WritablePathsRun) {
    std::ofstream(Path("old-state.json")) << "old";
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli({"--workdir", Work().string(), "--state", Path("old-state.json"), "--trace",
                      "/dev/null", "getinfo"},
                     out, err),
              ExitOk)
        << err.str();
    std::ifstream state(Path("old-state.json"));
    EXPECT_EQ(state.get(), '{');
}

}  // namespace
}  // namespace kestrix::cli
