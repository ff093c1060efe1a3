/*
 * Tests the kestrix-upgrade command line and its runner. ParseUpgradeOptions turns the arguments
 * into options, actions or an error text. RunUpgrade validates them, shows the window, runs the
 * actions in order and returns an exit status. Scratch gives each test its own temporary world
 * file, working directory and screenshot directory. RunTool calls RunUpgrade with string streams
 * and a presenter that only records that a box was asked for. FileNames lists a directory in
 * sorted order so the screenshots can be compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/main_dialog_widget.h"
#include "gui/upgrade_options.h"
#include "gui/upgrade_runner.h"
#include "gui/window_screenshots.h"

namespace kestrix::gui {
namespace {

namespace fs = std::filesystem;

// With no arguments there is no world file, the working directory is "." and there is no
// screenshot directory. Words that are not options are kept as actions in their given order, even
// when options sit between them.
TEST(UpgradeOptions, CommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string world;  // expected world file, empty when none
        std::string workDir;
        std::string screenshotDir;  // empty when none
        std::vector<std::string> actions;
        std::string error;
    };
    const Case cases[] = {
        {{}, true, "", ".", "", {}, ""},
        {{"--world", "w.json", "--workdir", "demo"}, true, "w.json", "demo", "", {}, ""},
        {{"isp-ena", "--screenshot", "shots", "device=1", "isp"},
         true,
         "",
         ".",
         "shots",
         {"isp-ena", "device=1", "isp"},
         ""},
        {{"--workdir"}, false, "", "", "", {}, "--workdir needs a value"},
        {{"--screenshot"}, false, "", "", "", {}, "--screenshot needs a value"},
        {{"--json"}, false, "", "", "", {}, "unknown option --json"},
        {{"getinfo", "program"}, false, "", "", "", {}, "unknown action program"},
        {{"--reader"}, false, "", "", "", {}, "--reader needs a value"},
        {{"--reader", ""},
         false,
         "",
         "",
         "",
         {},
         "--reader needs a USB path, node, drive letter or serial number"},
        {{"--real", "--world", "w.json"},
         false,
         "",
         "",
         "",
         {},
         "--real and --world exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ParsedUpgradeOptions parsed = ParseUpgradeOptions(c.arguments);
        // Both sides must agree on success; on a mismatch the parser's error text is printed.
        ASSERT_EQ(parsed.options.has_value(), c.ok) << parsed.error;
        if (!c.ok) {
            EXPECT_EQ(parsed.error, c.error);
            continue;
        }
        // value_or("") lets an absent world or screenshot directory compare equal to the empty
        // string in the case.
        EXPECT_EQ(parsed.options->worldFile.value_or("").string(), c.world);
        EXPECT_EQ(parsed.options->workDir.string(), c.workDir);
        EXPECT_EQ(parsed.options->screenshotDir.value_or("").string(), c.screenshotDir);
        EXPECT_EQ(parsed.options->actions, c.actions);
    }
    EXPECT_TRUE(ParseUpgradeOptions({"--help"}).help);
    EXPECT_TRUE(ParseUpgradeOptions({"--real", "getinfo"}).options->real);
    EXPECT_FALSE(ParseUpgradeOptions({"getinfo"}).options->real);
    EXPECT_EQ(ParseUpgradeOptions({"--reader", "2-1"}).options->reader, "2-1");
    EXPECT_EQ(ParseUpgradeOptions({"--lock-timeout", "7"}).options->lockTimeout,
              std::chrono::seconds(7));
    // Without the option the lock timeout is 120 seconds; the error text gives the accepted range
    // as whole seconds from 0 to 86400.
    EXPECT_EQ(ParseUpgradeOptions({}).options->lockTimeout, std::chrono::seconds(120));
    EXPECT_EQ(ParseUpgradeOptions({"--lock-timeout", "soon"}).error,
              "--lock-timeout needs whole seconds from 0 to 86400, not soon");
}

// A scratch directory for one test: a world file, a working directory with DEVICE.TXT, and a
// directory for the pictures.
class Scratch {
  public:
    // The default world names only the operating system.
    explicit Scratch(const std::string& worldJson = R"({"os": "winxp"})") {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The root is named after the process id and test name, so concurrent runs and other tests
        // get separate directories. Leftovers are removed before use.
        root = fs::temp_directory_path() /
               ("kestrix-gui-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(root);
        fs::create_directories(workDir());
        fs::create_directories(shots());
        std::ofstream(world()) << worldJson;
        // Writes a one-line DEVICE.TXT that gives only the FA_ inquiry product.
        std::ofstream(workDir() / "DEVICE.TXT") << "FA_Inquiry_Product = \"USB Reader\";\n";
    }
    // Uses the error_code overload so that a failed removal cannot throw from the destructor.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Copies are deleted, so the root is removed only once.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    [[nodiscard]] fs::path world() const { return root / "world.json"; }
    [[nodiscard]] fs::path workDir() const { return root / "work"; }
    [[nodiscard]] fs::path shots() const { return root / "shots"; }
    // Takes the screenshot directory as a parameter, so a test can point --screenshot somewhere
    // other than shots().
    [[nodiscard]] std::vector<std::string> Arguments(fs::path shotDir) const {
        return {"--world",          world().string(), "--workdir",
                workDir().string(), "--screenshot",   shotDir.string()};
    }

    fs::path root;
};

struct ToolRun {
    // Stays -1 only if RunUpgrade never returns a value.
    int exitCode = -1;
    std::string out;
    std::string err;
    bool boxPresented = false;  // the presenter given to the runner was asked to show a box
};

ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    // The presenter records the request and shows nothing, so a run that would have presented a
    // box cannot block the test.
    run.exitCode = RunUpgrade(arguments, out, err,
                              [&run](QWidget*, const std::string&, const std::string&,
                                     platform::MessageIcon) { run.boxPresented = true; });
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::vector<std::string> FileNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

// A command line or world file that cannot be used ends the tool with exit status 2 and a
// message on the error stream, before any window is shown.
TEST(UpgradeRunner, BadInputEndsWithUsageStatus) {
    // This is a regular file holding invalid JSON. It serves as a bad world, as a screenshot
    // directory that is not a directory, and as a working directory that is not a folder.
    const std::filesystem::path badWorld =
        std::filesystem::temp_directory_path() /
        ("kestrix-gui-bad-world-" + std::to_string(::getpid()) + ".json");
    std::ofstream(badWorld) << "{ not json";
    // A pipe given as the world would block the start; it is refused unread.
    const std::filesystem::path pipe = std::filesystem::temp_directory_path() /
                                       ("kestrix-gui-pipe-" + std::to_string(::getpid()) + ".json");
    // Creates a named pipe with owner read and write permission; opening it for reading would
    // block until a writer appears.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string errorStart;
    };
    // Each error text is a prefix; the size check below also requires more text after it.
    const Case cases[] = {
        {{"--bogus"}, "kestrix-upgrade: unknown option --bogus\nusage: kestrix-upgrade"},
        {{"--world", "/nonexistent/world.json"}, "kestrix-upgrade: "},
        {{"--world", badWorld.string()}, "kestrix-upgrade: "},
        {{"--screenshot", "/nonexistent/shots"},
         "kestrix-upgrade: the screenshot directory \"/nonexistent/shots\" does not exist"},
        {{"--screenshot", badWorld.string()},
         "kestrix-upgrade: the screenshot directory \"" + badWorld.string() +
             "\" is not a directory"},
        {{"--workdir", "/nonexistent/work", "isp-ena", "isp"},
         "kestrix-upgrade: --workdir /nonexistent/work: does not exist"},
        {{"--workdir", badWorld.string()},
         "kestrix-upgrade: --workdir " + badWorld.string() + ": is not a folder"},
        {{"--world", pipe.string()},
         "kestrix-upgrade: --world " + pipe.string() + ": is not a regular file"},
        {{"--world", "/dev/zero"}, "kestrix-upgrade: --world /dev/zero: is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ToolRun run = RunTool(c.arguments);
        // ExitUsage is status 2, and no output or box may come before the refusal.
        EXPECT_EQ(run.exitCode, ExitUsage);
        EXPECT_TRUE(run.err.starts_with(c.errorStart)) << run.err;
        EXPECT_GT(run.err.size(), c.errorStart.size());
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.boxPresented);
    }
    // Both temporary paths are removed once all cases have run.
    std::filesystem::remove(badWorld);
    std::filesystem::remove(pipe);
}

// After start-up and the actions, each visible window is in the directory as a PNG as large
// as the window; message boxes on the way are answered and printed, never presented.
TEST(UpgradeRunner, ScreenshotWritesTheVisibleWindows) {
    struct Case {
        const char* name;
        std::string world;
        std::vector<std::string> actions;
        std::vector<std::string> files;
        std::vector<std::string> outParts;  // in the output, in this order
    };
    // Traced cases: "isp" before ISP_ena is refused with its message printed, and then "getinfo"
    // still runs. "close" ends the dialog, so no picture is written and the "isp" after it never
    // runs. A Windows 2003 world is refused at start, so no window is visible.
    const Case cases[] = {
        {"start-up", R"({"os": "winxp"})", {}, {"main.png"}, {}},
        {"a refused command",
         R"({"os": "winxp", "devices": [{"slots": ["E"]}]})",
         {"isp", "getinfo"},
         {"main.png"},
         {"> isp\n", "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!", "> getinfo\n"}},
        {"the dialog closed by an action",
         R"({"os": "winxp"})",
         {"close", "isp"},
         {},
         {"> close\n"}},
        {"a refused system",
         R"({"os": "win2003"})",
         {"getinfo"},
         {},
         {"This program must run under win9x or WinMe or Win2K or WinXP"}},
    };
    // A default main dialog gives the size that every picture must have.
    const MainDialogWidget reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch(c.world);
        std::vector<std::string> arguments = scratch.Arguments(scratch.shots());
        // Actions go after the options, in order.
        arguments.insert(arguments.end(), c.actions.begin(), c.actions.end());
        const ToolRun run = RunTool(arguments);

        EXPECT_EQ(run.exitCode, ExitOk) << run.err;
        EXPECT_FALSE(run.boxPresented);
        EXPECT_EQ(FileNames(scratch.shots()), c.files);
        for (const std::string& file : c.files) {
            const QImage image(QString::fromStdString((scratch.shots() / file).string()), "PNG");
            ASSERT_FALSE(image.isNull()) << file;
            EXPECT_EQ(image.size(), reference.size()) << file;
        }
        std::size_t at = 0;
        for (const std::string& part : c.outParts) {
            // Each search starts where the previous part was found, so the parts must appear in
            // the given order. Once one part is missing, every later search starts at npos and
            // fails too.
            at = run.out.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\nin\n" << run.out;
        }
        // No pictures means no window was visible; the error stream says so, and nothing after the
        // closing action ran.
        if (c.files.empty()) {
            EXPECT_NE(run.err.find("no window is visible"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("> isp"), std::string::npos) << "no action after the end";
        }
    }
}

// Without --screenshot the actions run before the window waits for the user: their message
// boxes are presented, and an action that ends the dialog ends the tool.
TEST(UpgradeRunner, ActionsRunBeforeTheWindowWaits) {
    // Without --screenshot, the refused "isp" presents its box through the presenter, and "close"
    // ends the tool with status 0 and an empty error stream.
    Scratch scratch(R"({"os": "winxp", "devices": [{"slots": ["E"]}]})");
    const ToolRun run = RunTool({"--world", scratch.world().string(), "--workdir",
                                 scratch.workDir().string(), "isp", "close"});
    EXPECT_EQ(run.exitCode, ExitOk);
    EXPECT_TRUE(run.boxPresented);
    EXPECT_EQ(run.err, "");
}

// A getinfo, isp or verify action that finds no reader names what it found and gives 3.
TEST(UpgradeRunner, NoReaderEndsWithThree) {
    // The world has only drive C and no devices, so getinfo finds no reader. The error stream
    // holds only getinfo's report, which shows that "isp" never ran.
    Scratch scratch(R"({"os": "winxp", "drives": ["C"]})");
    std::vector<std::string> arguments = scratch.Arguments(scratch.shots());
    arguments.insert(arguments.end(), {"getinfo", "isp"});
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, ExitNoReader);
    EXPECT_EQ(run.err,
              "kestrix-upgrade: getinfo: no card reader found; what was found:\n"
              "  C: not a reader: its inquiry identity \"DISK    \" \"FIXED DISK      \" \"1.00\" "
              "is neither the FA_ nor the FB_ identity of DEVICE.TXT\n");
}

// A selection that names no entry, or that the dialog refuses (Windows XP refuses Device Sel
// with its box), ends the actions there: exit status 2 and the reason on the error stream.
TEST(UpgradeRunner, UnknownOrRefusedSelectionEndsTheActions) {
    // Two readers, each with its own slot and serial.
    Scratch scratch(R"({"os": "winxp", "drives": ["C"],
        "devices": [{"slots": ["E"], "serial": "KX0000000001"},
                    {"slots": ["F"], "serial": "KX0000000002"}]})");
    const struct {
        const char* selection;
        const char* why;
    } cases[] = {
        {"device=7", "no Device Sel entry \"7\""},
        {"driver=NOPE.PDR", "no Driver Select entry \"NOPE.PDR\""},
        {"device=2",
         "the dialog refused the Device Sel choice: \"AP must run under win98 or WinMe with "
         "self-driver\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = scratch.Arguments(scratch.shots());
        // The selection comes first, so its failure must stop "isp-ena" and "isp": the output
        // echoes the selection but never "> isp-ena".
        arguments.insert(arguments.end(), {c.selection, "isp-ena", "isp"});
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, ExitUsage) << c.selection;
        EXPECT_EQ(run.err, std::string("kestrix-upgrade: ") + c.selection + ": " + c.why +
                               "; the actions after it were not run\n");
        EXPECT_NE(run.out.find(std::string("> ") + c.selection), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("> isp-ena"), std::string::npos) << run.out;
        // The window is still pictured as the refusal left it.
        EXPECT_TRUE(fs::exists(scratch.shots() / MainDialogScreenshotName));
    }
}

// --reader on the simulated machine: an unknown reader ends the tool before the window shows.
TEST(UpgradeRunner, ReaderThatIsNotThereIsAUsageError) {
    // A single reader in slot E.
    Scratch scratch(R"({"os": "winxp", "drives": ["C"],
        "devices": [{"slots": ["E"], "serial": "KX0000000001"}]})");
    std::vector<std::string> arguments = scratch.Arguments(scratch.shots());
    arguments.insert(arguments.end(), {"--reader", "Q:", "getinfo"});
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, ExitUsage);
    EXPECT_TRUE(run.err.starts_with("kestrix-upgrade: --reader: no reader is \"Q:\"")) << run.err;
    arguments.back() = "getinfo";
    // The element before the last action is the value of --reader; swapping "Q:" for "E:" names
    // the reader that exists, and the same arguments then end with ExitOk.
    arguments[arguments.size() - 2] = "E:";
    EXPECT_EQ(RunTool(arguments).exitCode, ExitOk);
}

// A picture that cannot be written is named on the error stream and gives exit status 1.
TEST(UpgradeRunner, ScreenshotThatCannotBeWrittenFails) {
    Scratch scratch;
    // A directory in place of the main picture makes writing it fail, which gives
    // ExitScreenshotFailed, status 1.
    fs::create_directory(scratch.shots() / MainDialogScreenshotName);
    const ToolRun run = RunTool(scratch.Arguments(scratch.shots()));
    EXPECT_EQ(run.exitCode, ExitScreenshotFailed);
    const std::string expected =
        "kestrix-upgrade: cannot write " + (scratch.shots() / MainDialogScreenshotName).string();
    EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
    // The blocking directory is left as it was, and nothing else is written beside it.
    EXPECT_TRUE(fs::is_directory(scratch.shots() / MainDialogScreenshotName));
    EXPECT_EQ(FileNames(scratch.shots()), std::vector<std::string>{MainDialogScreenshotName});
}

}  // namespace
}  // namespace kestrix::gui
