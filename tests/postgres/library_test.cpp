// libpq is loaded when a server ledger is opened: a system without it, or with a library of that
// name lacking libpq's functions, gets a refusal naming the library and its package.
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

struct MissingCase {
    const char* name;
    const char* library;
    const char* cause;  // a part of the loader's words
};

class LibpqMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(LibpqMissing, IsUnsupportedNamingTheLibrary) {
    const MissingCase& c = GetParam();
    auto loaded = LoadLibpq(c.library);
    ASSERT_FALSE(loaded.Ok());
    EXPECT_EQ(loaded.Error().kind, LedgerErrorKind::Unsupported);
    const std::string& message = loaded.Error().message;
    EXPECT_EQ(message.find(std::string("a ledger on a PostgreSQL server needs the client "
                                       "library ") +
                           c.library + " (Debian: libpq5), which cannot be loaded: "),
              0u)
        << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LibpqMissing,
    ::testing::Values(MissingCase{"NotInstalled", "libkestrix-absent.so.0", "cannot open"},
                      MissingCase{"WithoutLibpqsFunctions", "libm.so.6", "PQconnectdbParams"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::ledger::postgres
