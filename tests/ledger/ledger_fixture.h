/*
 * Builds run records for the ledger tests. SampleRun returns one record with every column set, and
 * its serial parameter lets a test vary only the number. ShiftRuns copies that record for each
 * unit of a shift, changing station, USB path, start time, serial, outcome, failure text and
 * duration. Its failure texts come from ShiftFailures.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ledger/ledger_time.h"
#include "ledger/run_record.h"

// Runs for the ledger tests: one whole record with every column set, and a day shift of two
// benches (each 4 ports, a unit every 10 minutes a port, some failures, one run killed).
namespace kestrix::ledger::test {

inline RunRecord SampleRun(std::string serial = "0A970F120034") {
    RunRecord run;
    // Dereferenced without a check; this fixed text parses.
    run.startedAt = *ParseLedgerTime("2026-12-13T08:42:59.123Z");
    run.station = "bench-3";
    run.operation = RunOperation::Isp;
    run.usbPath = "1-2.4";
    run.reader = {
        .serial = "000000000000", .vid = 0x4b58, .pid = 0x0101, .firmwareRevision = "1.00"};
    run.imageFile = "FW2044.BIN";
    run.imageLength = 65535;
    run.imageFileSha256 = std::string(64, 'a');
    run.imageSentSha256 = std::string(64, 'b');
    run.serial = std::move(serial);
    run.serialOrigin = SerialOrigin::Reserved;
    run.outcome = RunOutcome::Passed;
    run.blockSent = BlockSent::Yes;
    run.duration = std::chrono::milliseconds(12345);
    return run;
}

// A failing unit takes one of these by n % 3.
inline constexpr std::array<const char*, 3> ShiftFailures{
    "Error!!! Uncorrect Firmware version, Verify Fail !!!",
    "Error!!! ISP STATUS:00 [Write Data fail]",
    "Error!!! Hardware code 20 31 41 does not match the image",
};

// 06:00 to 14:00 UTC; serials 0A970F12xxxx counted up as they are reserved.
inline std::vector<RunRecord> ShiftRuns() {
    std::vector<RunRecord> runs;
    const LedgerTime start = *ParseLedgerTime("2026-12-13T06:00");
    int serial = 0;
    // 48 slots of 10 minutes × 2 benches × 4 ports gives 384 runs, and the last slot starts at
    // 13:50.
    for (int slot = 0; slot < 48; ++slot) {
        for (int bench = 0; bench < 2; ++bench) {
            for (int port = 0; port < 4; ++port) {
                RunRecord run = SampleRun();
                run.station = bench == 0 ? "bench-1" : "bench-2";
                run.usbPath = "1-" + std::to_string(port + 1);
                // Ports are 7 seconds apart and benches 30 seconds. For example, slot 2, bench 1,
                // port 3 starts at 06:20:51.
                run.startedAt = start + std::chrono::minutes(10 * slot) +
                                std::chrono::seconds(7 * port + 30 * bench);
                // n runs from 0 to 383 in the order units are built, so it always equals the
                // serial counter value taken below.
                const int n = slot * 8 + bench * 4 + port;
                // The afternoon goes worse on bench-2 than the morning.
                const bool fails = n % 17 == 3 || (bench == 1 && slot > 30 && n % 5 == 0);
                std::array<char, 24> text{};
                // %04X gives four uppercase hex digits, and & 0xFFFF keeps it at four. For
                // example, n = 26 gives "0A970F12001A".
                std::snprintf(text.data(), text.size(), "0A970F12%04X", serial++ & 0xFFFF);
                run.serial = text.data();
                if (fails) {
                    run.outcome = RunOutcome::Failed;
                    run.failureText = ShiftFailures[static_cast<std::size_t>(n) % 3];
                }
                // n = 200 is slot 25, bench-1, port 0. It becomes Unfinished with no failure text,
                // overriding any failure set above.
                if (n == 200) {
                    run.outcome = RunOutcome::Unfinished;
                    run.failureText.clear();
                }
                // 40000 ms plus 100 ms per port number.
                run.duration = std::chrono::milliseconds(40000 + 100 * port);
                runs.push_back(run);
            }
        }
    }
    return runs;
}

}  // namespace kestrix::ledger::test
