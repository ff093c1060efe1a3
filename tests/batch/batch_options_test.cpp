/*
 * Checks ParseBatchOptions on argument lists. A full set of options fills the parsed fields, and a
 * bare command falls back to the defaults. Each malformed list yields no options and one exact
 * error text.
 */
#include "batch/batch_options.h"

#include <gtest/gtest.h>

namespace kestrix::batch {
namespace {

TEST(BatchOptions, ReadsCommandReadersAndLimits) {
    const ParsedBatchOptions parsed =
        ParseBatchOptions({"verify", "--reader", "2-1", "--reader", "E:", "--timeout", "30",
                           "--json", "--workdir", "w", "--lock-timeout", "0"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->command, BatchCommand::Verify);
    EXPECT_EQ(parsed.options->readers, (std::vector<std::string>{"2-1", "E:"}));
    EXPECT_EQ(parsed.options->timeout, std::chrono::seconds(30));
    EXPECT_EQ(parsed.options->lockTimeout, std::chrono::seconds(0));
    EXPECT_TRUE(parsed.options->json);
    EXPECT_EQ(parsed.options->workDir, "w");

    const ParsedBatchOptions defaults = ParseBatchOptions({"isp"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->command, BatchCommand::Isp);
    // Without --reader the list stays empty, and --timeout falls back to DefaultReaderTimeout.
    EXPECT_EQ(defaults.options->timeout, DefaultReaderTimeout);
    EXPECT_TRUE(defaults.options->readers.empty());
}

TEST(BatchOptions, RefusesWhatCannotBeMeant) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{}, "batch needs isp or verify"},
        {{"program"}, "batch needs isp or verify, not program"},
        {{"isp", "verify"}, "batch runs one command; unexpected verify"},
        {{"isp", "--timeout", "0"}, "--timeout needs whole seconds from 1 to 86400, not 0"},
        {{"isp", "--timeout", "1.5"}, "--timeout needs whole seconds from 1 to 86400, not 1.5"},
        {{"isp", "--timeout", "86401"}, "--timeout needs whole seconds from 1 to 86400, not 86401"},
        {{"isp", "--timeout"}, "--timeout needs a value"},
        {{"isp", "--reader", ""}, "--reader needs a USB path, node, drive letter or serial number"},
        {{"isp", "--real", "--world", "w.json"}, "--real and --world exclude each other"},
        {{"isp", "--bogus"}, "unknown option --bogus"},
        {{"isp", "--state", ""}, "--state needs a path"},
    };
    for (const auto& c : cases) {
        const ParsedBatchOptions parsed = ParseBatchOptions(c.arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.error, c.error);
    }
    // --help is accepted without a command and sets help instead of options.
    EXPECT_TRUE(ParseBatchOptions({"--help"}).help);
}

}  // namespace
}  // namespace kestrix::batch
