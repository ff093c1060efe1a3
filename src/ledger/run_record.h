#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One run on one reader as the ledger keeps it: who ran it where, what the reader was before,
// which image went out, which serial number it used and how it ended. Texts are UTF-8.
namespace kestrix::ledger {

// Milliseconds since 1970-01-01 00:00 UTC.
using LedgerTime = std::chrono::sys_time<std::chrono::milliseconds>;

enum class RunOperation { Isp, Verify };

enum class RunOutcome {
    Unfinished,  // the row was written before the run and the run never recorded its end
    Passed,
    Failed,
};

enum class BlockSent { No, Yes };  // whether an image block reached the device

// Where the serial number in the image came from.
enum class SerialOrigin {
    None,        // the run put no serial number into an image (verify, or refused before)
    Reserved,    // reserved from SERIAL.TXT for this unit: it belongs to one reader only
    Configured,  // the serial string of DEVICE.TXT, the same for every reader
    Returned,    // reserved, but the run sent nothing and gave the number back to the counter
};

// The reader as it answered before the run.
struct ReaderIdentity {
    std::string serial;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string firmwareRevision;

    friend bool operator==(const ReaderIdentity&, const ReaderIdentity&) = default;
};

struct RunRecord {
    LedgerTime startedAt{};
    std::string station;
    RunOperation operation = RunOperation::Isp;
    std::string usbPath;
    ReaderIdentity reader;
    std::string imageFile;
    std::uint64_t imageLength = 0;
    std::string imageFileSha256;  // of the file as read
    std::string imageSentSha256;  // of the image as sent, personalised
    std::string serial;           // empty with SerialOrigin::None
    SerialOrigin serialOrigin = SerialOrigin::None;
    RunOutcome outcome = RunOutcome::Unfinished;
    std::string failureText;  // the run's failure message; empty unless Failed
    BlockSent blockSent = BlockSent::No;
    std::chrono::milliseconds duration{0};

    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// How a run begun by ReserveUnit ended.
struct RunEnd {
    RunOutcome outcome = RunOutcome::Failed;
    std::string failureText;
    BlockSent blockSent = BlockSent::No;
    std::chrono::milliseconds duration{0};
    // The SHA-256 of the image as sent, when it became known only after the row was begun (the
    // image is personalised with the number the row reserved); empty keeps the row's.
    std::string imageSentSha256;
};

using RunId = std::int64_t;

struct RunRow {
    RunId id = 0;
    RunRecord record;

    friend bool operator==(const RunRow&, const RunRow&) = default;
};

// The words the ledger stores and the tools show: "isp", "verify"; "unfinished", "passed",
// "failed"; "", "reserved", "configured", "returned".
[[nodiscard]] std::string_view OperationName(RunOperation operation);
[[nodiscard]] std::string_view OutcomeName(RunOutcome outcome);
[[nodiscard]] std::string_view SerialOriginName(SerialOrigin origin);
[[nodiscard]] std::optional<RunOperation> OperationFromName(std::string_view name);
[[nodiscard]] std::optional<RunOutcome> OutcomeFromName(std::string_view name);
[[nodiscard]] std::optional<SerialOrigin> SerialOriginFromName(std::string_view name);

// "4b58:0101".
[[nodiscard]] std::string VidPidText(std::uint16_t vid, std::uint16_t pid);
[[nodiscard]] std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseVidPid(
    std::string_view text);

}  // namespace kestrix::ledger
