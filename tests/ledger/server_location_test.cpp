// Which --ledger values name a server, and how its address is shown: never with a password.
#include <gtest/gtest.h>

#include "ledger/open_ledger.h"
#include "ledger/server_location.h"

namespace kestrix::ledger {
namespace {

TEST(ServerLocation, ServersAreToldFromFilesAndShownWithoutPasswords) {
    struct Case {
        const char* location;
        const char* shown;  // nullptr: a file name
    };
    const Case cases[] = {
        {"kestrix.db", nullptr},
        {"/var/lib/kestrix/line 1.db", nullptr},
        {"./a=b.db", nullptr},
        {"", nullptr},
        {"postgresql://db1/line", "postgresql://db1/line"},
        {"postgres://kestrix@db1:5433/line", "postgres://kestrix@db1:5433/line"},
        {"postgresql://kestrix:s3cret@db1/line", "postgresql://kestrix@db1/line"},
        {"postgresql://kestrix:p@ss@db1/line", "postgresql://kestrix@db1/line"},
        {"postgresql://kestrix@db1/line?password=s3cret&sslmode=require",
         "postgresql://kestrix@db1/line?sslmode=require"},
        {"postgresql://kestrix:s3cret@/line?host=/tmp/pg",
         "postgresql://kestrix@/line?host=/tmp/pg"},
        {"host=db1 dbname=line", "host=db1 dbname=line"},
        {"host=db1 password=s3cret dbname=line", "host=db1 dbname=line"},
        {"  host = db1  password = 's3 cret\\' x'  user=kestrix", "host = db1 user=kestrix"},
        {"dbname=postgresql://kestrix:s3cret@db1/line", "dbname=postgresql://kestrix@db1/line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(IsServerLocation(c.location), c.shown != nullptr);
        if (c.shown != nullptr) {
            EXPECT_EQ(ShownServerLocation(c.location), c.shown);
        }
    }
}

// libpq quotes the part of an address it cannot read, which may be the password.
TEST(ServerLocation, PasswordsAreTakenOutOfMessages) {
    struct Case {
        const char* message;
        const char* location;
        const char* shown;
    };
    const Case cases[] = {
        {"invalid percent-encoded token: \"sec%ZZret\"", "postgresql://u:sec%ZZret@/db",
         "invalid percent-encoded token: \"***\""},
        {"bad \"s3\" and \"s3\"", "postgresql://u@h/db?password=s3", "bad \"***\" and \"***\""},
        {"x 'p w' p w", "host=h password='p w'", "x *** ***"},
        {"server closed the connection", "host=h", "server closed the connection"},
        {"x ab", "dbname=postgresql://u:ab@h/db", "x ***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithoutServerPasswords(c.message, c.location), c.shown) << c.location;

    auto opened = OpenLedger("postgresql://bench:pw%ZZsecret@/line?host=/nonexistent", {});
    ASSERT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Error().message.find("secret"), std::string::npos) << opened.Error().message;
}

}  // namespace
}  // namespace kestrix::ledger
