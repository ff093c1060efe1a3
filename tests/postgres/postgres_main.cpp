// The PostgreSQL ledger's tests share one private server, started here before them and stopped
// after; the program exits with 77 (skipped) where the server's programs are not installed.
#include <gtest/gtest.h>

#include <iostream>

#include "postgres/shared_server.h"

namespace kestrix::ledger::test {

TestServer& SharedServer() {
    static TestServer server;
    return server;
}

}  // namespace kestrix::ledger::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    using kestrix::ledger::test::ServerStart;
    switch (kestrix::ledger::test::SharedServer().Start()) {
        case ServerStart::Started:
            break;
        case ServerStart::NotInstalled:
            std::cout << "skipped: the PostgreSQL server's programs are not installed "
                         "(Debian: postgresql)\n";
            return 77;
        case ServerStart::Failed:
            std::cerr << "the private PostgreSQL server did not start\n";
            return 1;
    }
    const int result = RUN_ALL_TESTS();
    kestrix::ledger::test::SharedServer().Stop();
    return result;
}
