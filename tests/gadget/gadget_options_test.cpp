/*
 * Checks how the gadget's command line is parsed and how its start refuses bad files. A table of
 * cases either expects options or expects an error containing a given fragment. Together the cases
 * require exactly one of --reader or --world. --index is allowed only with --world and must be a
 * whole number, --udc needs --configfs, and --name may not contain a slash. Other tests check the
 * defaults that --configfs fills in, that --help is enough on its own, and that RunGadget checks
 * the named files before any setup.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "gadget/gadget_options.h"
#include "gadget/gadget_runner.h"

namespace kestrix::gadget::test {
namespace {

// The name becomes the parameterized test's suffix through the lambda at the end of the
// instantiation, so each name must be unique and a valid identifier.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;  // part of the expected error; empty: the options parse
};

class Options : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(Options, ParseOrExplain) {
    const OptionsCase& c = GetParam();
    const ParsedGadgetOptions parsed = ParseGadgetOptions(c.arguments);
    // An empty error fragment means the arguments must parse; otherwise there must be no options
    // and the error must contain the fragment as a substring.
    if (c.error.empty()) {
        EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
    } else {
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// In the NoFunction case, nothing says where the function comes from, so the error asks for --ffs;
// WorldIndexConfigfs shows that --configfs without --ffs is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        OptionsCase{"ReaderAndFfs", {"--reader", "r.json", "--ffs", "/dev/ffs"}, ""},
        OptionsCase{"WorldIndexConfigfs",
                    {"--world", "w.json", "--index", "2", "--configfs", "--udc", "dummy_udc.0"},
                    ""},
        OptionsCase{
            "Flash", {"--reader", "r", "--ffs", "d", "--load-flash", "a", "--save-flash", "b"}, ""},
        OptionsCase{"NoReader", {"--ffs", "d"}, "--reader FILE or --world FILE"},
        OptionsCase{
            "BothReaders", {"--reader", "r", "--world", "w", "--ffs", "d"}, "either --reader"},
        OptionsCase{
            "IndexWithoutWorld", {"--reader", "r", "--index", "1", "--ffs", "d"}, "--index picks"},
        OptionsCase{"BadIndex", {"--world", "w", "--index", "x1", "--ffs", "d"}, "whole number"},
        OptionsCase{"NoFunction", {"--reader", "r"}, "--ffs DIR"},
        OptionsCase{
            "UdcWithoutConfigfs", {"--reader", "r", "--ffs", "d", "--udc", "u"}, "--configfs"},
        OptionsCase{"MissingValue", {"--reader"}, "--reader needs a value"},
        OptionsCase{"Unknown", {"--reader", "r", "--ffs", "d", "--fast"}, "unknown argument"},
        OptionsCase{"NameWithSlash", {"--reader", "r", "--configfs", "--name", "a/b"}, "--name"}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

TEST(OptionsDefaults, ConfigfsMountsUnderDevByName) {
    // No --ffs is given, so --configfs with --name bench1 puts the ffs directory at
    // "/dev/ffs-bench1"; without --index the world index is 0.
    const auto parsed = ParseGadgetOptions({"--world", "w.json", "--configfs", "--name", "bench1"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->setup, Setup::Configfs);
    EXPECT_EQ(parsed.options->ffsDir, "/dev/ffs-bench1");
    EXPECT_EQ(parsed.options->worldIndex, 0u);
}

TEST(OptionsDefaults, HelpNeedsNothingElse) {
    // --help parses with no reader and no function and reports no error.
    const auto parsed = ParseGadgetOptions({"--help"});
    EXPECT_TRUE(parsed.help);
    EXPECT_EQ(parsed.error, "");
}

// The files the options name are looked at before anything is set up: a pipe given as the
// reader is refused at once instead of blocking the start.
TEST(GadgetStart, RefusesAReaderThatIsNotARegularFile) {
    // The process id in the FIFO name keeps parallel runs apart; mkfifo must succeed, or the test
    // stops there.
    const std::filesystem::path pipe = std::filesystem::temp_directory_path() /
                                       ("kestrix-gadget-pipe-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string option : {"--reader", "--world"}) {
        std::ostringstream log;
        // Parsing accepts the FIFO path. RunGadget then returns 2 and logs the option, the path
        // and "is not a regular file" for both --reader and --world.
        const auto parsed = ParseGadgetOptions({option, pipe.string(), "--ffs", "/nonexistent"});
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(RunGadget(*parsed.options, log), 2);
        EXPECT_NE(log.str().find(option + " " + pipe.string() + ": is not a regular file"),
                  std::string::npos)
            << log.str();
    }
    std::filesystem::remove(pipe);
}

}  // namespace
}  // namespace kestrix::gadget::test
