// Serial numbers from a server's counter: distinct across stations reserving at once, the
// unit's row written with its number, nothing reserved when the station's counter or its number
// cannot be had, a number the ledger already holds refused, and the server going away.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ledger/ledger_fixture.h"
#include "ledger/ledger_test_support.h"
#include "ledger/open_ledger.h"
#include "postgres/shared_server.h"

namespace kestrix::ledger {
namespace {

using test::CounterSource;
using test::SharedServer;

std::unique_ptr<LedgerStore> Open(const std::string& location) {
    auto opened = OpenLedger(location, {});
    EXPECT_TRUE(opened.Ok()) << opened.Error().message;
    return opened.Ok() ? std::move(opened.Value()) : nullptr;
}

std::vector<RunRow> ReadAll(LedgerStore& store) {
    auto rows = store.ReadRuns({});
    EXPECT_TRUE(rows.Ok()) << rows.Error().message;
    return rows.Ok() ? rows.Value() : std::vector<RunRow>{};
}

TEST(PostgresReserve, StationsReservingAtOnceGetDistinctNumbersEachWithItsRow) {
    const std::string db = SharedServer().Database("reserve_distinct");
    constexpr int Stations = 4;
    constexpr int Units = 40;
    std::vector<std::vector<std::string>> taken(Stations);
    std::vector<std::thread> threads;
    for (int station = 0; station < Stations; ++station) {
        threads.emplace_back([&, station] {
            auto store = Open(db);
            if (!store) return;
            // Every station's SERIAL.TXT says 0x0010; only the first use starts the counter.
            CounterSource source({0x0A, 0x12, 0x10});
            RunRecord start = test::SampleRun("");
            start.station = "bench-" + std::to_string(station);
            for (int unit = 0; unit < Units; ++unit) {
                auto id = store->ReserveUnit(start, source);
                ASSERT_TRUE(id.Ok()) << id.Error().message;
                EXPECT_FALSE(store->FinishUnit(
                    id.Value(), {RunOutcome::Passed, "", BlockSent::Yes, std::chrono::seconds(1)}));
                taken[static_cast<std::size_t>(station)].push_back(std::to_string(id.Value()));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    auto store = Open(db);
    ASSERT_TRUE(store);
    const std::vector<RunRow> rows = ReadAll(*store);
    ASSERT_EQ(rows.size(), std::size_t{Stations * Units});
    std::set<std::string> serials;
    for (const RunRow& row : rows) {
        EXPECT_EQ(row.record.serialOrigin, SerialOrigin::Reserved);
        EXPECT_EQ(row.record.outcome, RunOutcome::Passed);
        serials.insert(row.record.serial);
    }
    EXPECT_EQ(serials.size(), rows.size());
    EXPECT_EQ(*serials.begin(), "0A970F120010");
    EXPECT_EQ(*serials.rbegin(), "0A970F1200AF");  // 0x10 + 160 - 1: no gap, no number twice

    // Another range has a counter of its own, started from that station's file.
    CounterSource other({0x0A, 0x13, 0x200});
    auto id = store->ReserveUnit(test::SampleRun(""), other);
    ASSERT_TRUE(id.Ok()) << id.Error().message;
    EXPECT_EQ(ReadAll(*store).back().record.serial, "0A970F130200");
}

TEST(PostgresReserve, NoCounterNoNumberNoRowAndAHeldNumberIsRefused) {
    auto store = Open(SharedServer().Database("reserve_refused"));
    ASSERT_TRUE(store);

    CounterSource unreadable({0x0A, 0x12, 0});
    unreadable.unreadable = true;
    auto none = store->ReserveUnit(test::SampleRun(""), unreadable);
    ASSERT_FALSE(none.Ok());
    EXPECT_EQ(none.Error().kind, LedgerErrorKind::SerialRefused);
    EXPECT_EQ(none.Error().message, "Error!!!  Can Not Open Serial.txt !!!");

    CounterSource refusing({0x0A, 0x12, 0});
    refusing.refuse = true;
    auto unbuilt = store->ReserveUnit(test::SampleRun(""), refusing);
    ASSERT_FALSE(unbuilt.Ok());
    EXPECT_EQ(unbuilt.Error().kind, LedgerErrorKind::SerialRefused);
    EXPECT_TRUE(ReadAll(*store).empty());

    // The counter was not moved by either: the first number is still 0x0000. A run imported
    // with the next number makes the counter's number one the ledger holds.
    CounterSource source({0x0A, 0x12, 0});
    auto first = store->ReserveUnit(test::SampleRun(""), source);
    ASSERT_TRUE(first.Ok()) << first.Error().message;
    EXPECT_EQ(ReadAll(*store).back().record.serial, "0A970F120000");
    ASSERT_TRUE(store->Record(test::SampleRun("0A970F120001")).Ok());
    auto held = store->ReserveUnit(test::SampleRun(""), source);
    ASSERT_FALSE(held.Ok());
    EXPECT_EQ(held.Error().kind, LedgerErrorKind::SerialInLedger);
    EXPECT_NE(held.Error().message.find("0A970F120001"), std::string::npos);
    EXPECT_NE(held.Error().message.find("kestrix-ledger import"), std::string::npos);
    EXPECT_EQ(source.givenBack, 1);
    EXPECT_EQ(ReadAll(*store).size(), 2u);

    // Recording a reserved number twice is refused whatever writes it.
    auto twice = store->Record(test::SampleRun("0A970F120000"));
    ASSERT_FALSE(twice.Ok());
    EXPECT_EQ(twice.Error().kind, LedgerErrorKind::SerialInLedger);
}

TEST(PostgresReserve, AUnitThatSentNothingMarksItsNumberReturned) {
    auto store = Open(SharedServer().Database("reserve_returned"));
    ASSERT_TRUE(store);
    CounterSource source({0x0A, 0x12, 0x34});
    auto id = store->ReserveUnit(test::SampleRun(""), source);
    ASSERT_TRUE(id.Ok()) << id.Error().message;
    EXPECT_FALSE(store->FinishUnit(id.Value(), {RunOutcome::Failed, "Error!!! Open fail",
                                                BlockSent::No, std::chrono::milliseconds(5)}));
    const std::vector<RunRow> rows = ReadAll(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.serialOrigin, SerialOrigin::Returned);
    EXPECT_EQ(rows[0].record.failureText, "Error!!! Open fail");
    const auto again = store->FinishUnit(id.Value(), {});
    ASSERT_TRUE(again);
    EXPECT_NE(again->message.find("no unfinished run"), std::string::npos);
}

// A server that does not answer is refused at once, with its address shown without the
// password; a server restarted between two units is reached again for the next one.
TEST(PostgresReserve, AServerDownIsRefusedAndARestartedOneReachedAgain) {
    const std::string uri = SharedServer().Uri("reserve_restart", "s3cret-word");
    (void)SharedServer().Database("reserve_restart");
    auto store = Open(uri);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Location().find("s3cret"), std::string::npos) << store->Location();
    CounterSource source({0x0A, 0x12, 0});
    ASSERT_TRUE(store->ReserveUnit(test::SampleRun(""), source).Ok());

    ASSERT_TRUE(SharedServer().Restart());
    auto next = store->ReserveUnit(test::SampleRun(""), source);
    ASSERT_TRUE(next.Ok()) << next.Error().message;
    EXPECT_EQ(ReadAll(*store).back().record.serial, "0A970F120001");

    // Nobody listens on this socket folder.
    test::ScratchFolder empty;
    const std::string nowhere =
        "postgresql://kestrix:s3cret-word@/line?host=" + empty.Path().string() +
        "&connect_timeout=2";
    for (const LedgerAccess access : {LedgerAccess::Record, LedgerAccess::Read}) {
        auto refused = OpenLedger(nowhere, {.access = access});
        ASSERT_FALSE(refused.Ok());
        EXPECT_EQ(refused.Error().kind, LedgerErrorKind::Unreachable);
        EXPECT_NE(refused.Error().message.find("cannot reach the ledger's server "
                                               "postgresql://kestrix@/line?host="),
                  std::string::npos)
            << refused.Error().message;
        EXPECT_EQ(refused.Error().message.find("s3cret"), std::string::npos);
    }
}

}  // namespace
}  // namespace kestrix::ledger
