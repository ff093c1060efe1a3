#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The SQLite ledger's schema: a list of forward migrations, each taking the file from the
// version before it to its own. The version is PRAGMA user_version (0: no ledger yet); the
// file is marked as a Kestrix ledger by PRAGMA application_id.
namespace kestrix::ledger::sqlite {

// "KXLG".
inline constexpr std::int64_t LedgerApplicationId = 0x4B584C47;

struct Migration {
    int version;           // the version the file has after this step
    std::string_view sql;  // statements separated by ';', run in one transaction
};

[[nodiscard]] std::span<const Migration> Migrations();

// The version this build writes and reads.
[[nodiscard]] int CurrentSchemaVersion();

}  // namespace kestrix::ledger::sqlite
