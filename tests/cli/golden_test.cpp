// Replays the recorded kestrix-cli scenarios (tests/golden/scenarios) and compares the --json
// event lines and the --trace lines with what was recorded, line by line. To record them
// again after an intended change of behaviour: scripts/record-golden.sh BUILD/kestrix-cli.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace kestrix::cli {
namespace {

namespace fs = std::filesystem;

// Each name is a directory under tests/golden/scenarios holding `scenario`, `events.jsonl` and
// `trace.jsonl`.
const char* const Scenarios[] = {
    // Start-up.
    "demo-world",
    "no-device-txt",
    "nt4-refused",
    "win95-as-win98",
    // Windows 98: port driver A (QXDKPDRV.PDR, ZN_URDR.PDR) and port driver B (QX20DISK.PDR).
    "win98-two-readers",
    "win98-two-readers-zn-urdr",
    "win98-two-readers-qx20disk",
    "win98-self-driver-resets-driver",
    "win98-verify-retry",
    "win98-odd-driver-counts",
    "win98-driver-missing",
    "win98-device-count-fails",
    "win98-version-read-fails",
    "win98-driver-b-info-fails",
    "win98-slot-count-fails",
    "win98-slot-letters",
    "win98-six-slots",
    "win98-many-devices",
    "win98-ms-program-verify",
    "win98-ms-driver-b",
    // Windows ME: ASPI, and port driver A with SelfDriverSel.
    "winme-aspi",
    "winme-aspi-two-readers",
    "winme-aspi-six-slots",
    "winme-no-aspi",
    "winme-aspi-no-support-entry",
    "winme-aspi-no-send-entry",
    "winme-aspi-no-adapters",
    "winme-aspi-status-error",
    "winme-aspi-info-read-fails",
    "winme-aspi-inquiry-mismatch",
    "winme-aspi-self-driver",
    "winme-self-driver-qx20disk",
    "winme-self-driver-missing",
    "winme-ms-self-driver",
    // Windows 2000: pass-through, and the self driver with SelfDriverSel.
    "win2k-pass-through",
    "win2k-pass-through-failures",
    "win2k-two-readers",
    "win2k-self-driver",
    "win2k-self-driver-missing",
    "win2k-self-driver-inquiry-mismatch",
    // Windows XP: pass-through.
    "winxp-one-reader",
    "winxp-two-readers",
    "winxp-six-slots",
    "winxp-no-reader",
};

const fs::path& SourceDir() {
    static const fs::path dir = KESTRIX_SOURCE_DIR;
    return dir;
}

fs::path ScenarioDir(const std::string& name) {
    return SourceDir() / "tests" / "golden" / "scenarios" / name;
}

struct Scenario {
    std::optional<std::string> world;  // none: the built-in demo world
    std::string workdir;
    std::vector<std::string> actions;
    int exitCode = 0;  // what the run ends with
};

// A scenario file has the lines "world PATH" (optional), "workdir PATH", "actions ACTION..."
// and "exit N" (optional, the exit code expected; 0 without it, and then nothing may be
// written to standard error, which is otherwise recorded in stderr.txt), paths relative to
// the repository; lines starting with # describe it.
// The same format is read by scripts/record-golden.sh.
std::optional<Scenario> ReadScenario(const fs::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    Scenario scenario;
    bool haveWorkdir = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key.starts_with("#")) continue;
        std::string value;
        if (key == "world" && words >> value) {
            scenario.world = value;
        } else if (key == "workdir" && words >> value) {
            scenario.workdir = value;
            haveWorkdir = true;
        } else if (key == "actions") {
            while (words >> value) scenario.actions.push_back(value);
        } else if (key == "exit" && words >> scenario.exitCode) {
        } else {
            error = file.string() + ": cannot read the line \"" + line + "\"";
            return std::nullopt;
        }
    }
    // Without a working directory the run would depend on where the tests are started.
    if (!haveWorkdir) {
        error = file.string() + ": no workdir";
        return std::nullopt;
    }
    return scenario;
}

std::vector<std::string> SplitLines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::optional<std::vector<std::string>> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return SplitLines(in);
}

// Where `actual` first departs from `expected`, with the 1-based line number; empty when
// they are the same.
std::string FirstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& actual) {
    const std::size_t lines = std::max(expected.size(), actual.size());
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string at = "line " + std::to_string(i + 1) + ": ";
        if (i >= expected.size()) return at + "not expected, got\n  " + actual[i];
        if (i >= actual.size()) return at + "missing, expected\n  " + expected[i];
        if (expected[i] != actual[i])
            return at + "expected\n  " + expected[i] + "\ngot\n  " + actual[i];
    }
    return {};
}

// The trace file of one replay, removed however the test ends.
class TempFile {
  public:
    explicit TempFile(const std::string& name)
        : path_(fs::temp_directory_path() /
                ("kestrix-golden-" + std::to_string(::getpid()) + "-" + name + ".jsonl")) {}
    ~TempFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

class GoldenScenarioTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenScenarioTest, ReplaysAsRecorded) {
    const std::string name = GetParam();
    const fs::path dir = ScenarioDir(name);
    std::string error;
    const std::optional<Scenario> scenario = ReadScenario(dir / "scenario", error);
    ASSERT_TRUE(scenario) << name << ": " << error;
    const auto expectedEvents = ReadLines(dir / "events.jsonl");
    const auto expectedTrace = ReadLines(dir / "trace.jsonl");
    ASSERT_TRUE(expectedEvents) << name << ": no events.jsonl; record it with "
                                << "scripts/record-golden.sh";
    ASSERT_TRUE(expectedTrace) << name << ": no trace.jsonl; record it with "
                               << "scripts/record-golden.sh";

    const TempFile trace(name);
    // Unrecorded: the scenarios' working folders are in the source tree.
    std::vector<std::string> arguments = {"--json", "--no-ledger", "--trace",
                                          trace.Path().string()};
    if (scenario->world) {
        arguments.push_back("--world");
        arguments.push_back((SourceDir() / *scenario->world).string());
    }
    arguments.push_back("--workdir");
    arguments.push_back((SourceDir() / scenario->workdir).string());
    arguments.insert(arguments.end(), scenario->actions.begin(), scenario->actions.end());

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(arguments, out, err), scenario->exitCode) << name;
    if (scenario->exitCode == ExitOk) {
        EXPECT_EQ(err.str(), "") << name;
    } else {
        const auto expectedErr = ReadLines(dir / "stderr.txt");
        ASSERT_TRUE(expectedErr) << name << ": no stderr.txt; record it with "
                                 << "scripts/record-golden.sh";
        std::istringstream errText(err.str());
        const std::string errors = FirstDifference(*expectedErr, SplitLines(errText));
        EXPECT_TRUE(errors.empty()) << name << ": stderr.txt, " << errors;
    }

    std::istringstream eventText(out.str());
    const std::string events = FirstDifference(*expectedEvents, SplitLines(eventText));
    EXPECT_TRUE(events.empty()) << name << ": events.jsonl, " << events;
    const auto traceLines = ReadLines(trace.Path());
    ASSERT_TRUE(traceLines) << name << ": no trace written";
    const std::string calls = FirstDifference(*expectedTrace, *traceLines);
    EXPECT_TRUE(calls.empty()) << name << ": trace.jsonl, " << calls;
}

std::string TestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenScenarioTest, ::testing::ValuesIn(Scenarios), TestName);

// A scenario recorded but left out of the table would never be replayed.
TEST(GoldenScenarios, TableNamesEveryRecordedScenario) {
    std::set<std::string> recorded;
    for (const auto& entry : fs::directory_iterator(ScenarioDir("")))
        if (entry.is_directory()) recorded.insert(entry.path().filename().string());
    const std::set<std::string> listed(std::begin(Scenarios), std::end(Scenarios));
    EXPECT_EQ(recorded, listed);
}

TEST(GoldenScenarios, FirstDifferenceNamesTheFirstDifferingLine) {
    const std::vector<std::string> expected = {"a", "b", "c"};
    EXPECT_EQ(FirstDifference(expected, expected), "");
    EXPECT_EQ(FirstDifference(expected, {"a", "x", "c"}), "line 2: expected\n  b\ngot\n  x");
    EXPECT_EQ(FirstDifference(expected, {"a", "b"}), "line 3: missing, expected\n  c");
    EXPECT_EQ(FirstDifference(expected, {"a", "b", "c", "d"}), "line 4: not expected, got\n  d");
}

}  // namespace
}  // namespace kestrix::cli
