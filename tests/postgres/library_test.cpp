// libpq is loaded when a server ledger is opened (the loader itself is tested with SQLite's in
// tests/ledger): the installed library gives every function, and a system without it gets a
// refusal naming the library and its package.
#include <gtest/gtest.h>

#include <string>

#include "ledger/postgres_library.h"

namespace kestrix::ledger::postgres {
namespace {

TEST(LibpqLoading, TheInstalledLibraryGivesEveryFunction) {
    auto loaded = LoadLibpq();
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().message;
    EXPECT_NE(loaded.Value()->connectdbParams, nullptr);
    EXPECT_NE(loaded.Value()->clear, nullptr);
}

TEST(LibpqLoading, AMissingLibraryIsUnsupportedNamingItsPackage) {
    auto loaded = LoadLibpq("libkestrix-absent.so.0");
    ASSERT_FALSE(loaded.Ok());
    EXPECT_EQ(loaded.Error().kind, LedgerErrorKind::Unsupported);
    EXPECT_EQ(loaded.Error().message.find(
                  "a ledger on a PostgreSQL server needs the client library "
                  "libkestrix-absent.so.0 (Debian: libpq5), which cannot be loaded: "),
              0u)
        << loaded.Error().message;
}

}  // namespace
}  // namespace kestrix::ledger::postgres
