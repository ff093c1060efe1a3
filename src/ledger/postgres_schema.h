#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The server ledger's schema: forward migrations as in the SQLite file, each taking the database
// from the version before it to its own. The version is the one row of kestrix_schema (no table:
// no ledger yet). Every table's name starts with "kestrix_", so that the ledger may share a
// database with other programs.
namespace kestrix::ledger::postgres {

// The advisory lock that puts the tool's schema changes one after another ("KXLG").
inline constexpr std::int64_t SchemaLockKey = 0x4B584C47;

struct Migration {
    int version;           // the version the database has after this step
    std::string_view sql;  // statements separated by ';', run in one transaction
};

[[nodiscard]] std::span<const Migration> Migrations();

// The version this build writes and reads.
[[nodiscard]] int CurrentSchemaVersion();

}  // namespace kestrix::ledger::postgres
