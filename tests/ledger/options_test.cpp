// kestrix-ledger's command line and the times it reads.
#include <gtest/gtest.h>

#include "ledger/ledger_time.h"
#include "ledger_tool/ledger_options.h"

namespace kestrix::ledger_tool {
namespace {

using ledger::FormatLedgerTime;
using ledger::ParseLedgerTime;

// Each case gives a typed text and the time it must format back to, or nullptr where the text must
// be refused.
TEST(LedgerTime, ReadsTheFormsAPersonTypesAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* read;  // nullptr: refused
    };
    // Accepted: a date alone, or a date with T or a space and hh:mm, optional :ss and an optional
    // .mmm plus Z, all read as UTC. 2028-02-29 passes as a leap day while 2026-02-29 fails. Hour
    // 24, minute 60, an hour alone, two fraction digits, a two-digit year or a one-digit month are
    // refused.
    const Case cases[] = {
        {"2026-12-13", "2026-12-13T00:00:00.000Z"},
        {"2026-12-13T08:42", "2026-12-13T08:42:00.000Z"},
        {"2026-12-13 08:42:59", "2026-12-13T08:42:59.000Z"},
        {"2026-12-13T08:42:59.123Z", "2026-12-13T08:42:59.123Z"},
        {"2028-02-29", "2028-02-29T00:00:00.000Z"},
        {"2026-02-29", nullptr},
        {"2026-13-01", nullptr},
        {"2026-12-13T24:00", nullptr},
        {"2026-12-13T08:60", nullptr},
        {"2026-12-13T08", nullptr},
        {"2026-12-13T08:42:59.12", nullptr},
        {"2026-12-13Z08:42", nullptr},
        {"26-12-13", nullptr},
        {"2026-1-13", nullptr},
        {"+026-12-13", nullptr},
        {"", nullptr},
        {"Z", nullptr},
        {"yesterday", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto time = ParseLedgerTime(c.text);
        // An ASSERT ends the test at the first wrong accept or refuse, so an empty result is never
        // formatted.
        ASSERT_EQ(time.has_value(), c.read != nullptr);
        if (time) {
            // The format always carries seconds, three fraction digits and Z, so parts not typed
            // show as zeros.
            EXPECT_EQ(FormatLedgerTime(*time), c.read);
        }
    }
}

TEST(LedgerOptions, CommandsFiltersAndTheirMistakes) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;  // nullptr: accepted
    };
    // Options may come before or after the command, as "--name value" or "--name=value". --ledger
    // takes any non-empty text, even one in URL form. import takes up to two file names and only
    // --station among the filters. For --from 2026-12-14 --to 2026-12-13, the date given as --to
    // becomes 2026-12-14T00:00, equal to --from, so it is refused as not before. The same date for
    // both is accepted as that whole day.
    const Case cases[] = {
        {{"list"}, nullptr},
        {{"--ledger", "x.db", "summary", "--station=bench-1"}, nullptr},
        {{"export", "--format", "json", "--output", "o.json", "--outcome", "failed"}, nullptr},
        {{"report", "--html", "r.html", "--from", "2026-12-13", "--to", "2026-12-13"}, nullptr},
        {{"find", "0A970F120034"}, nullptr},
        {{"--ledger", "postgresql://kestrix@db1/line", "import", "SERIAL.TXT", "kestrix.db"},
         nullptr},
        {{"import", "--station", "bench-2"}, nullptr},
        {{}, "no command given"},
        {{"lsit"}, "unknown command \"lsit\""},
        {{"list", "extra"}, "unexpected argument \"extra\""},
        {{"list", "--verbose"}, "unknown option --verbose"},
        {{"list", "--from"}, "--from needs a value"},
        {{"list", "--from", "13.12.2026"}, "--from \"13.12.2026\" is not a time"},
        {{"list", "--from", "2026-12-14", "--to", "2026-12-13"},
         "--from 2026-12-14 is not before --to 2026-12-13"},
        {{"list", "--outcome", "ok"}, "--outcome \"ok\": give passed, failed or unfinished"},
        {{"list", "--operation", "flash"}, "--operation \"flash\": give isp or verify"},
        {{"export"}, "export needs --format csv or --format json"},
        {{"export", "--format", "xml"}, "--format \"xml\": give csv or json"},
        {{"list", "--format", "csv"}, "--format belongs to export"},
        {{"report"}, "report needs --html FILE"},
        {{"list", "--html", "r.html"}, "--html belongs to report"},
        {{"summary", "--output", "o"}, "--output belongs to export"},
        {{"find"}, "find needs one serial number"},
        {{"find", "A", "B"}, "find needs one serial number"},
        {{"find", "A", "--serial", "B"}, "name two serial numbers"},
        {{"--ledger", "", "list"}, "--ledger needs a file name"},
        {{"--ledger", "a", "--ledger", "b", "list"}, "--ledger is given twice"},
        {{"import", "S", "k.db", "x"}, "import takes at most a SERIAL.TXT and a ledger file"},
        {{"import", "--outcome", "passed"}, "of the filters only --station belongs to it"},
        {{"import", ""}, "import needs file names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // The result holds either options or an error text, never both, as the two branches below
        // check.
        const ParsedLedgerOptions parsed = ParseLedgerOptions(c.arguments);
        if (c.error == nullptr) {
            EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
        } else {
            EXPECT_FALSE(parsed.options.has_value());
            // The expected error is matched as a substring, so the parser's messages may carry
            // more words around it.
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        }
    }
}

TEST(LedgerOptions, ADateAsTheEndTakesInTheWholeDay) {
    // A --to given as a date moves to the following midnight. With the exclusive end that filters
    // use, 2026-12-13 00:00 to 2026-12-14 00:00 covers the whole day.
    const auto parsed = ParseLedgerOptions(
        {"list", "--from", "2026-12-13", "--to", "2026-12-13", "--station", "b", "--serial", "S"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ledger::RunFilter& filter = parsed.options->filter;
    EXPECT_EQ(FormatLedgerTime(*filter.from), "2026-12-13T00:00:00.000Z");
    EXPECT_EQ(FormatLedgerTime(*filter.to), "2026-12-14T00:00:00.000Z");
    EXPECT_EQ(*filter.station, "b");
    EXPECT_EQ(*filter.serial, "S");

    // A --to with a time of day is kept as written, not moved.
    const auto timed = ParseLedgerOptions({"list", "--to=2026-12-13T14:00"});
    ASSERT_TRUE(timed.options);
    EXPECT_EQ(FormatLedgerTime(*timed.options->filter.to), "2026-12-13T14:00:00.000Z");
    // find's one positional serial becomes filter.serial, the same field --serial sets for other
    // commands.
    const auto find = ParseLedgerOptions({"find", "0A970F120034"});
    ASSERT_TRUE(find.options);
    EXPECT_EQ(find.options->command, LedgerCommand::Find);
    EXPECT_EQ(*find.options->filter.serial, "0A970F120034");
    // --help is accepted with no command and sets help.
    EXPECT_TRUE(ParseLedgerOptions({"--help"}).help);
}

}  // namespace
}  // namespace kestrix::ledger_tool
