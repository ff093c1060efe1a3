#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// What can go wrong with a ledger, typed, each with a message naming the file and the cause.
// Callers decide from the kind (exit codes, whether a run may go on), never from the text.
namespace kestrix::ledger {

enum class LedgerErrorKind {
    NotFound,        // reading: no ledger at that place
    CannotCreate,    // recording: the file cannot be created (a read-only folder, no such folder)
    CannotOpen,      // the file exists but cannot be opened or written (permissions, read-only)
    Locked,          // another program held the ledger past the wait
    NotALedger,      // not a database, a damaged one, or a database of something else
    NewerSchema,     // written by a newer version of the tool; left untouched
    Unsupported,     // a location naming a backend this build does not have
    Unreachable,     // the database server does not answer, or the connection was lost
    SerialRefused,   // the serial source reserved no number; nothing was written
    SerialInLedger,  // the number reserved is already recorded for another unit
    Failed,          // any other failure of the database
};

struct LedgerError {
    LedgerErrorKind kind = LedgerErrorKind::Failed;
    std::string message;
};

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] LedgerResult {
  public:
    LedgerResult(T value) : content_(std::move(value)) {}            // NOLINT: implicit by design
    LedgerResult(LedgerError error) : content_(std::move(error)) {}  // NOLINT

    [[nodiscard]] bool Ok() const { return std::holds_alternative<T>(content_); }
    [[nodiscard]] T& Value() { return std::get<T>(content_); }
    [[nodiscard]] const T& Value() const { return std::get<T>(content_); }
    [[nodiscard]] const LedgerError& Error() const { return std::get<LedgerError>(content_); }

  private:
    std::variant<T, LedgerError> content_;
};

// An operation that yields nothing: no error, or the error.
using LedgerStatus = std::optional<LedgerError>;

}  // namespace kestrix::ledger
