#pragma once

#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// A private PostgreSQL server for one test program or stress run (tests/postgres/pg_server.sh):
// started in a fresh folder under the temporary folder, stopped and removed at the end. Each
// test takes a database of its own on it.
namespace kestrix::ledger::test {

enum class ServerStart { Started, NotInstalled, Failed };

class TestServer {
  public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() { Stop(); }

    // port: also listen on 127.0.0.1:port (loopback), else only on the folder's Unix socket.
    [[nodiscard]] ServerStart Start(std::optional<int> port = std::nullopt) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrix-pg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return ServerStart::Failed;
        std::filesystem::remove(pattern);  // the script makes it, for the server's user
        dir_ = pattern;
        std::string command = Script() + " start " + dir_;
        if (port) command += " " + std::to_string(*port);
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return ServerStart::Failed;
        std::array<char, 512> line{};
        const bool read = std::fgets(line.data(), line.size(), pipe) != nullptr;
        const int status = ::pclose(pipe);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            dir_.clear();
            return ServerStart::NotInstalled;
        }
        if (status != 0 || !read) return ServerStart::Failed;
        base_ = line.data();
        while (!base_.empty() && base_.back() == '\n') base_.pop_back();
        return ServerStart::Started;
    }

    // pg_ctl restart -m fast: every connection is closed by the server.
    [[nodiscard]] bool Restart() {
        return std::system((Script() + " restart " + dir_).c_str()) == 0;
    }

    void Stop() {
        if (dir_.empty()) return;
        (void)std::system((Script() + " stop " + dir_).c_str());
        dir_.clear();
    }

    // "host=DIR port=P user=kestrix dbname=NAME"; NAME is made when missing.
    [[nodiscard]] std::string Database(const std::string& name) {
        PGconn* admin = PQconnectdb(base_.c_str());
        // The name is the test's own constant; CREATE DATABASE takes no parameters.
        PQclear(PQexec(admin, ("CREATE DATABASE " + name).c_str()));
        PQfinish(admin);
        return Replace("dbname=postgres", "dbname=" + name);
    }

    // A postgresql:// URI for the database (with a password, which trust ignores).
    [[nodiscard]] std::string Uri(const std::string& name, const std::string& password) const {
        return "postgresql://kestrix:" + password + "@/" + name + "?host=" + dir_ +
               "&port=" + Port();
    }

    [[nodiscard]] std::string Port() const {
        const auto at = base_.find("port=");
        return base_.substr(at + 5, base_.find(' ', at) - at - 5);
    }
    [[nodiscard]] const std::string& Folder() const { return dir_; }

  private:
    static std::string Script() { return KESTRIX_PG_SERVER_SCRIPT; }

    std::string Replace(const std::string& from, const std::string& to) const {
        std::string text = base_;
        text.replace(text.find(from), from.size(), to);
        return text;
    }

    std::string dir_;
    std::string base_;
};

}  // namespace kestrix::ledger::test
