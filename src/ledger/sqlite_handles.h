#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ledger/sqlite_library.h"

// Move-only owners of SQLite's handles and a prepared statement with bound parameters only:
// every value reaches the database through a bind, never through the text of a statement.
namespace kestrix::ledger::sqlite {

// One open database (or one that failed to open: SQLite still gives a handle that says why),
// closed when the owner goes.
class Database {
  public:
    // Opens file with sqlite3_open_v2's flags; the result code goes to code.
    Database(std::shared_ptr<const Sqlite> api, const std::string& file, int flags, int& code);
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&&) = delete;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] const Sqlite& Api() const { return *api_; }
    [[nodiscard]] sqlite3* Handle() const { return handle_; }

    // The text of the last error, or SQLite's words for code where there is no handle.
    [[nodiscard]] std::string Message(int code) const;
    // The operating system's error number behind the last failure; 0 when none.
    [[nodiscard]] int SystemError() const;
    // The rows the last INSERT, UPDATE or DELETE changed, and the last row inserted.
    [[nodiscard]] int Changes() const;
    [[nodiscard]] std::int64_t LastInsertRowId() const;

  private:
    std::shared_ptr<const Sqlite> api_;
    sqlite3* handle_ = nullptr;
};

enum class Step { Row, Done, Error };

class Statement {
  public:
    // A statement that failed to prepare holds nothing; Code() says why.
    Statement(const Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] bool Prepared() const { return handle_ != nullptr; }
    // The SQLite result code of the last failing call, SQLITE_OK when none failed.
    [[nodiscard]] int Code() const { return code_; }

    // Parameters count from 1, as in the statement's "?NNN".
    void Bind(int index, std::string_view text);
    void Bind(int index, std::int64_t value);

    [[nodiscard]] Step Next();

    [[nodiscard]] std::int64_t Integer(int column) const;
    [[nodiscard]] std::string Text(int column) const;

  private:
    const Sqlite& api_;
    sqlite3_stmt* handle_ = nullptr;
    int code_ = SQLITE_OK;
};

// Runs one statement without parameters or rows; returns the SQLite result code.
[[nodiscard]] int Execute(const Database& db, std::string_view sql);

// Runs statements separated by ';' (fixed text of the program's own, no values); returns the
// SQLite result code.
[[nodiscard]] int ExecuteScript(const Database& db, const char* sql);

// The single integer a statement such as "PRAGMA user_version" answers.
[[nodiscard]] std::optional<std::int64_t> QueryInteger(const Database& db, std::string_view sql,
                                                       int& code);

// A write transaction taken at its start (BEGIN IMMEDIATE), so that two writers never both
// read and then both write; rolled back unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(const Database& db);
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();

    [[nodiscard]] int BeginCode() const { return beginCode_; }
    [[nodiscard]] int Commit();

  private:
    const Database& db_;
    int beginCode_;
    bool open_ = false;
};

}  // namespace kestrix::ledger::sqlite
