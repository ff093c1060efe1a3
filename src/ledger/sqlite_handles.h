#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Move-only owners of SQLite's handles and a prepared statement with bound parameters only:
// every value reaches the database through a bind, never through the text of a statement.
namespace kestrix::ledger::sqlite {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

enum class Step { Row, Done, Error };

class Statement {
  public:
    // A statement that failed to prepare holds nothing; Code() says why.
    Statement(sqlite3* db, std::string_view sql);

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
    StatementHandle handle_;
    int code_ = SQLITE_OK;
};

// Runs one statement without parameters or rows; returns the SQLite result code.
[[nodiscard]] int Execute(sqlite3* db, std::string_view sql);

// Runs statements separated by ';' (fixed text of the program's own, no values); returns the
// SQLite result code.
[[nodiscard]] int ExecuteScript(sqlite3* db, const char* sql);

// The single integer a statement such as "PRAGMA user_version" answers.
[[nodiscard]] std::optional<std::int64_t> QueryInteger(sqlite3* db, std::string_view sql,
                                                       int& code);

// A write transaction taken at its start (BEGIN IMMEDIATE), so that two writers never both
// read and then both write; rolled back unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(sqlite3* db);
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();

    [[nodiscard]] int BeginCode() const { return beginCode_; }
    [[nodiscard]] int Commit();

  private:
    sqlite3* db_;
    int beginCode_;
    bool open_ = false;
};

}  // namespace kestrix::ledger::sqlite
