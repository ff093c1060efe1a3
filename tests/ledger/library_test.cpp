// SQLite is loaded when a ledger file is opened: a system without it, or with a library of that
// name lacking SQLite's functions, gets a refusal naming the library and its package.
#include <gtest/gtest.h>

#include <string>

#include "ledger/sqlite_library.h"

namespace kestrix::ledger::sqlite {
namespace {

TEST(SqliteLoading, TheInstalledLibraryGivesEveryFunction) {
    auto loaded = LoadSqlite();
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().message;
    EXPECT_NE(loaded.Value()->openV2, nullptr);
    EXPECT_NE(loaded.Value()->getAutocommit, nullptr);
}

struct MissingCase {
    const char* name;
    const char* library;
    const char* cause;  // a part of the loader's words
};

class SqliteMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(SqliteMissing, IsUnsupportedNamingTheLibrary) {
    const MissingCase& c = GetParam();
    auto loaded = LoadSqlite(c.library);
    ASSERT_FALSE(loaded.Ok());
    EXPECT_EQ(loaded.Error().kind, LedgerErrorKind::Unsupported);
    const std::string& message = loaded.Error().message;
    EXPECT_EQ(message.find(std::string("the ledger needs the SQLite library ") + c.library +
                           " (Debian: libsqlite3-0), which cannot be loaded: "),
              0u)
        << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SqliteMissing,
    ::testing::Values(MissingCase{"NotInstalled", "libkestrix-absent.so.0", "cannot open"},
                      MissingCase{"WithoutSqlitesFunctions", "libm.so.6", "sqlite3_open_v2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::ledger::sqlite
