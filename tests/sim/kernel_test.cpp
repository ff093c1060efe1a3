/*
 * Tests the simulated host's kernel-facing calls, each against a world parsed from JSON by
 * MustParse. The calls covered are the version, the logical-drive mask, which device paths
 * CreateFileA opens, and handle lifetime. The tests also check that opens, refusals and sleeps are
 * recorded, with caps on the records a long run keeps, and that the local date comes from the
 * world or from the real clock. Each test builds its own SimHost, so no state carries between
 * tests.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/sim/sim_host.h"
#include "sim/sim_test_support.h"

namespace kestrix::sim {
namespace {

using test::MustParse;

// The first reader claims slots E and F and the second claims H, so together with C and D this
// world has five drive letters; the two driver names are the only device names that open.
World TwoReaderWorld() {
    return MustParse(R"({"os": "win98", "drives": ["C", "D"],
        "drivers": ["QXDKPDRV", "HVBRDG"],
        "devices": [{"slots": ["E", "F"]}, {"slots": ["H"]}]})");
}

TEST(SimKernel, VersionAndLogicalDrivesComeFromTheWorld) {
    SimHost host(TwoReaderWorld());
    // GetVersion answers with the constant tied to the world's "win98" os; the pass-through tests
    // set the same value directly to turn pass-through off.
    EXPECT_EQ(host.GetVersion(), 0x80000A04u);
    // C, D, E, F and H.
    EXPECT_EQ(host.GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7));
}

TEST(SimKernel, WhatOpens) {
    struct Case {
        const char* path;
        std::uint32_t disposition;
        bool opens;
    };
    // Paths are C string literals, so "\\\\.\\E:" is the device path \\.\E: and a letter opens
    // whether or not a reader claims it.
    const Case cases[] = {
        {"\\\\.\\E:", platform::OpenExisting, true},   // reader slot
        {"\\\\.\\f:", platform::OpenExisting, true},   // letters ignore case
        {"\\\\.\\C:", platform::OpenExisting, true},   // a drive that is not a reader
        {"\\\\.\\G:", platform::OpenExisting, false},  // no such drive
        {"\\\\.\\QXDKPDRV", platform::OpenExisting, true},
        {"\\\\.\\hvbrdg", platform::OpenExisting, true},
        {"\\\\.\\QX20DISK", platform::OpenExisting, false},  // not in this world
        {"\\\\.\\", platform::OpenExisting, false},          // a bare prefix
        {"E:", platform::OpenExisting, false},
        {"\\\\.\\E:", 2, false},  // CREATE_ALWAYS on a device
        {"", platform::OpenExisting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case gets a fresh host, so OpenHandleCount starts at zero and a refused open must
        // leave it there.
        SimHost host(TwoReaderWorld());
        const platform::Handle handle = host.CreateFileA(
            c.path, platform::GenericRead | platform::GenericWrite, 0, c.disposition, 0);
        // Success is judged only by whether the handle differs from InvalidHandleValue.
        EXPECT_EQ(handle != platform::InvalidHandleValue, c.opens);
        EXPECT_EQ(host.OpenHandleCount(), c.opens ? 1u : 0u);
    }
}

TEST(SimKernel, UnopenableLettersArePresentButDoNotOpen) {
    // Letters listed as unopenable still count as present: D and E already exist and G is added
    // only by that list, so the mask sets bits 2 to 6 (C to G), which is 0x7C.
    SimHost host(MustParse(R"({"drives": ["C", "D"], "unopenable": ["D", "E", "G"],
        "devices": [{"slots": ["E", "F"]}]})"));
    // C, D, E, F and G.
    EXPECT_EQ(host.GetLogicalDrives(), 0x7Cu);
    struct Case {
        const char* path;
        bool opens;
    };
    const Case cases[] = {
        {"\\\\.\\C:", true},   // a plain drive
        {"\\\\.\\D:", false},  // a plain drive that cannot be opened
        {"\\\\.\\E:", false},  // a reader slot that cannot be opened
        {"\\\\.\\F:", true},   // the reader's other slot
        {"\\\\.\\G:", false},  // a drive of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::Handle handle = host.CreateFileA(
            c.path, platform::GenericRead | platform::GenericWrite, 0, platform::OpenExisting, 0);
        EXPECT_EQ(handle != platform::InvalidHandleValue, c.opens);
        if (c.opens) {
            // Closing each handle that opened leaves the host with nothing open.
            EXPECT_TRUE(host.CloseHandle(handle));
        }
    }
    // There are five records, one per attempt, including the three refused opens; the empty
    // Rejections list shows that refusing an unopenable drive is not treated as a malformed call.
    EXPECT_EQ(host.Opens().size(), 5u);
    EXPECT_TRUE(host.Rejections().empty());
}

TEST(SimKernel, OpensAreRecordedWithTheirArguments) {
    SimHost host(MustParse(R"({"os": "win98", "drivers": ["QX20DISK"]})"));
    const platform::Handle handle =
        host.CreateFileA("\\\\.\\QX20DISK", platform::GenericRead | platform::GenericWrite, 0,
                         platform::OpenExisting, platform::FileFlagDeleteOnClose);
    ASSERT_NE(handle, platform::InvalidHandleValue);
    const auto opens = host.Opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, "\\\\.\\QX20DISK");
    EXPECT_EQ(opens[0].flagsAndAttributes, platform::FileFlagDeleteOnClose);
    // The recorded result is the handle the caller got back.
    EXPECT_EQ(opens[0].result, handle);
}

TEST(SimKernel, HandlesCloseOnceAndThenServeNothing) {
    SimHost host(TwoReaderWorld());
    const platform::Handle a = test::OpenDrive(host, 'E');
    const platform::Handle b = test::OpenDrive(host, 'E');
    // Two opens of the same drive yield distinct handles, each counted separately.
    EXPECT_NE(a, b);
    EXPECT_EQ(host.OpenHandleCount(), 2u);
    EXPECT_TRUE(host.CloseHandle(a));
    // A second close of the same handle fails, and a rejection naming the handle is logged.
    EXPECT_FALSE(host.CloseHandle(a));
    EXPECT_TRUE(test::Rejected(host, "CloseHandle of handle"));
    test::PassThrough inquiry({0x12, 0, 0, 0, 0x24, 0}, 1, 36);
    // A closed handle can no longer carry requests; the count drops to 1 because b stays open.
    EXPECT_FALSE(test::Send(host, a, inquiry));
    EXPECT_TRUE(test::Rejected(host, "which is not open"));
    EXPECT_EQ(host.OpenHandleCount(), 1u);
}

TEST(SimKernel, SleepIsRecordedAndReturnsAtOnceInSimulatedTime) {
    SimHost host(TwoReaderWorld());
    // Sleep returns at once; the requested durations are kept in call order.
    host.Sleep(100);
    host.Sleep(3000);
    host.Sleep(10);
    EXPECT_EQ(host.Sleeps(), (std::vector<std::uint32_t>{100, 3000, 10}));
    EXPECT_EQ(host.SleepCount(), 3u);
}

// A long run keeps the first calls and counts every sleep, so that its memory stays flat.
TEST(SimKernel, LongRunsKeepTheFirstRecordsAndCountEverySleep) {
    SimHost host(TwoReaderWorld());
    // The values passed are 0 through 10004; every call is counted, but only the first 10000 are
    // kept, so the last kept value is 9999.
    for (std::uint32_t i = 0; i < 10005; ++i) host.Sleep(i);
    EXPECT_EQ(host.SleepCount(), 10005u);
    ASSERT_EQ(host.Sleeps().size(), 10000u);
    EXPECT_EQ(host.Sleeps().back(), 9999u);
    platform::Handle last = platform::InvalidHandleValue;
    // There are 1002 open and close pairs, but the open records stop at 1000, so the final handle
    // is missing from them; closing each one keeps the open count at zero.
    for (int i = 0; i < 1002; ++i) {
        last = test::OpenDrive(host, 'E');
        ASSERT_NE(last, platform::InvalidHandleValue);
        EXPECT_TRUE(host.CloseHandle(last));
    }
    const auto opens = host.Opens();
    ASSERT_EQ(opens.size(), 1000u);
    EXPECT_NE(opens.back().result, last);  // the last calls opened, unrecorded
    EXPECT_EQ(host.OpenHandleCount(), 0u);
}

TEST(SimClock, DateFromTheWorldOrToday) {
    // A "date" in the world fixes GetLocalDate to that day.
    SimHost dated(MustParse(R"({"date": "2009-12-31"})"));
    const platform::LocalDate date = dated.GetLocalDate();
    EXPECT_EQ(date.year, 2009);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);

    // Without a date the host uses the local clock; only year and month are compared, with tm_year
    // counted from 1900 and tm_mon from zero.
    SimHost today(MustParse("{}"));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const platform::LocalDate current = today.GetLocalDate();
    EXPECT_EQ(current.year, local.tm_year + 1900);
    EXPECT_EQ(current.month, local.tm_mon + 1);
}

}  // namespace
}  // namespace kestrix::sim
