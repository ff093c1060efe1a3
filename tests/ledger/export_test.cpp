// CSV and JSON of the runs: the quoting a spreadsheet needs (formulas kept as text), and text that
// is not UTF-8.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "ledger/ledger_fixture.h"
#include "ledger_tool/run_text.h"

namespace kestrix::ledger_tool {
namespace {

TEST(LedgerExport, CsvFieldsAreQuotedWhereTheyMustBe) {
    struct Case {
        const char* text;
        const char* field;
    };
    // Each case pairs a text with the one CSV field expected for it. Commas, quotes, CR, LF and
    // leading or trailing spaces cause quoting, and inner quotes are doubled. A text that begins
    // with =, +, -, @ or a tab also gets a leading apostrophe and is quoted. An = further in, as
    // in "a=b", is left alone.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" leading", "\" leading\""},
        {"trailing ", "\"trailing \""},
        {"in side", "in side"},
        {"Error!!!  Can Not Open Serial.txt !!!", "Error!!!  Can Not Open Serial.txt !!!"},
        // Texts a spreadsheet would run as formulas stay text.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "\"'+1\""},
        {"-2", "\"'-2\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"a=b", "a=b"},
    };
    // The input text is streamed after a failure so that the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(LedgerExport, CsvHasAHeaderAndALinePerRun) {
    ledger::RunRecord run = ledger::test::SampleRun();
    run.outcome = ledger::RunOutcome::Failed;
    run.failureText = "Error!!! ISP STATUS:00, \"Write\" fail";
    std::ostringstream out;
    // WriteCsv takes pairs of id and record, and the id 5 becomes the first column.
    WriteCsv(out, {{5, run}});
    // Rows end in CRLF. The vid and pid come out as four lowercase hex digits joined by a colon,
    // BlockSent::Yes as 1 and the duration in milliseconds. Only the failure text, which holds a
    // comma and quotes, is quoted.
    EXPECT_EQ(out.str(),
              "id,started_at,station,operation,usb_path,reader_serial,reader_vid_pid,"
              "reader_firmware,image_file,image_length,image_sha256,sent_sha256,serial,"
              "serial_origin,outcome,failure,block_sent,duration_ms\r\n"
              "5,2026-12-13T08:42:59.123Z,bench-3,isp,1-2.4,000000000000,4b58:0101,1.00,"
              "FW2044.BIN,65535," +
                  std::string(64, 'a') + "," + std::string(64, 'b') +
                  ",0A970F120034,reserved,failed,\"Error!!! ISP STATUS:00, \"\"Write\"\" fail\","
                  "1,12345\r\n");
}

TEST(LedgerExport, JsonCarriesEveryColumnAndSurvivesBadText) {
    ledger::RunRecord run = ledger::test::SampleRun();
    // A 0xff byte can never occur in UTF-8 text.
    run.station = "bench\xff";  // not UTF-8
    std::ostringstream out;
    WriteJson(out, {{1, run}, {2, ledger::test::SampleRun("0A970F120035")}});
    // With exceptions off, malformed output parses to a discarded value, checked next, instead of
    // throwing.
    const nlohmann::json array = nlohmann::json::parse(out.str(), nullptr, false);
    ASSERT_FALSE(array.is_discarded());
    ASSERT_EQ(array.size(), 2u);
    const nlohmann::json& first = array[0];
    // Equal size plus every column present means the object holds exactly the export columns and
    // nothing else.
    EXPECT_EQ(first.size(), ExportColumns().size());
    for (const std::string& column : ExportColumns()) EXPECT_TRUE(first.contains(column)) << column;
    // The invalid byte is replaced by U+FFFD, encoded as EF BF BD, and the row is still written.
    EXPECT_EQ(first["station"], "bench\xef\xbf\xbd");
    EXPECT_EQ(first["block_sent"], true);
    EXPECT_EQ(first["image_length"], 65535);
    EXPECT_EQ(array[1]["serial"], "0A970F120035");
}

}  // namespace
}  // namespace kestrix::ledger_tool
