/*
 * Test helpers around a ledger file. ScratchFolder gives each test its own temporary folder and
 * removes it on destruction. OpenRaw, Exec and QueryText reach the same file through SQLite
 * directly, outside the library, to run SQL or read a single value. ReadFile and WriteFile move
 * whole files byte for byte. Recording and Reading build the open options for the two access
 * modes.
 */
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ledger/open_ledger.h"

// A scratch folder per test, and a direct connection to a ledger file for looking at what the
// library wrote (or for preparing files it must refuse).
namespace kestrix::ledger::test {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrix-ledger-XXXXXX").string();
        // mkdtemp replaces XXXXXX in place, so pattern then holds the created path. Without a
        // folder no test can run, hence the abort.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // Owner permissions are restored first so that a folder a test made unwritable can still
        // be removed. Errors are ignored because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder when it was destroyed.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::string File(const std::string& name) const {
        return (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

struct RawCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using RawDatabase = std::unique_ptr<sqlite3, RawCloser>;

inline RawDatabase OpenRaw(const std::string& file) {
    sqlite3* db = nullptr;
    // The result code is ignored. Whatever handle comes back is owned by the unique_ptr and closed
    // with sqlite3_close_v2.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return RawDatabase(db);
}

inline int Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The first column of the first row as text ("" when none).
inline std::string QueryText(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // Finalizing a null statement is a no-op in SQLite, so this runs whether or not prepare
    // succeeded.
    sqlite3_finalize(statement);
    return text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream truncates, writes, and closes at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline LedgerOpenOptions Recording(
    std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    // Without an argument the lock wait is 2000 ms.
    return {.access = LedgerAccess::Record, .lockWait = wait};
}
inline LedgerOpenOptions Reading() {
    return {.access = LedgerAccess::Read};
}

}  // namespace kestrix::ledger::test
