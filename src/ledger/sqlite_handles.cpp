#include "ledger/sqlite_handles.h"

namespace kestrix::ledger::sqlite {

Statement::Statement(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    code_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    handle_.reset(raw);
    if (code_ == SQLITE_OK && raw == nullptr) code_ = SQLITE_MISUSE;
}

void Statement::Bind(int index, std::string_view text) {
    if (!handle_) return;
    // An empty view may point nowhere, which SQLite would take for NULL: bind "" instead.
    const char* data = text.data() != nullptr ? text.data() : "";
    const int code =
        sqlite3_bind_text64(handle_.get(), index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) code_ = code;
}

void Statement::Bind(int index, std::int64_t value) {
    if (!handle_) return;
    const int code = sqlite3_bind_int64(handle_.get(), index, value);
    if (code != SQLITE_OK) code_ = code;
}

Step Statement::Next() {
    if (!handle_ || code_ != SQLITE_OK) return Step::Error;
    const int code = sqlite3_step(handle_.get());
    if (code == SQLITE_ROW) return Step::Row;
    if (code == SQLITE_DONE) return Step::Done;
    code_ = code;
    return Step::Error;
}

std::int64_t Statement::Integer(int column) const {
    return sqlite3_column_int64(handle_.get(), column);
}

std::string Statement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(handle_.get(), column);
    if (text == nullptr) return {};
    const int size = sqlite3_column_bytes(handle_.get(), column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

int Execute(sqlite3* db, std::string_view sql) {
    Statement statement(db, sql);
    if (!statement.Prepared()) return statement.Code();
    for (;;) {
        switch (statement.Next()) {
            case Step::Row:
                continue;
            case Step::Done:
                return SQLITE_OK;
            case Step::Error:
                return statement.Code();
        }
    }
}

int ExecuteScript(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::optional<std::int64_t> QueryInteger(sqlite3* db, std::string_view sql, int& code) {
    Statement statement(db, sql);
    if (statement.Next() != Step::Row) {
        code = statement.Code() == SQLITE_OK ? SQLITE_ERROR : statement.Code();
        return std::nullopt;
    }
    code = SQLITE_OK;
    return statement.Integer(0);
}

WriteTransaction::WriteTransaction(sqlite3* db)
    : db_(db), beginCode_(Execute(db, "BEGIN IMMEDIATE")) {
    open_ = beginCode_ == SQLITE_OK;
}

WriteTransaction::~WriteTransaction() {
    if (open_) (void)Execute(db_, "ROLLBACK");
}

int WriteTransaction::Commit() {
    if (!open_) return beginCode_ == SQLITE_OK ? SQLITE_MISUSE : beginCode_;
    const int code = Execute(db_, "COMMIT");
    // A commit that failed for want of the lock leaves the transaction open; the destructor
    // then rolls it back.
    if (code == SQLITE_OK || sqlite3_get_autocommit(db_) != 0) open_ = false;
    return code;
}

}  // namespace kestrix::ledger::sqlite
