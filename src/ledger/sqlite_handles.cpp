/*
 * Wraps SQLite calls made through a loaded function table. Database owns one connection. Statement
 * owns one prepared statement and keeps any failing result code, after which Next refuses to step.
 * Execute and QueryInteger drive a Statement to its end. WriteTransaction begins when built and
 * rolls back when destroyed unless Commit ended it. Statement and WriteTransaction hold references
 * into their Database, so it must outlive them.
 */
#include "ledger/sqlite_handles.h"

#include <utility>

namespace kestrix::ledger::sqlite {

Database::Database(std::shared_ptr<const Sqlite> api, const std::string& file, int flags, int& code)
    : api_(std::move(api)) {
    // A handle may come back even when code is not SQLITE_OK, and Message then reads the reason
    // from it.
    code = api_->openV2(file.c_str(), &handle_, flags, nullptr);
}

Database::~Database() {
    if (handle_ != nullptr) api_->closeV2(handle_);
}

Database::Database(Database&& other) noexcept
    : api_(std::move(other.api_)), handle_(std::exchange(other.handle_, nullptr)) {}

std::string Database::Message(int code) const {
    return handle_ != nullptr ? api_->errmsg(handle_) : api_->errstr(code);
}

int Database::SystemError() const {
    return handle_ != nullptr ? api_->systemErrno(handle_) : 0;
}

int Database::Changes() const {
    return api_->changes(handle_);
}

std::int64_t Database::LastInsertRowId() const {
    return api_->lastInsertRowid(handle_);
}

Statement::Statement(const Database& db, std::string_view sql) : api_(db.Api()) {
    code_ =
        api_.prepareV2(db.Handle(), sql.data(), static_cast<int>(sql.size()), &handle_, nullptr);
    // SQLite reports OK but gives no statement for text that holds only whitespace or comments.
    // Calling that misuse keeps Prepared() and Code() in agreement.
    if (code_ == SQLITE_OK && handle_ == nullptr) code_ = SQLITE_MISUSE;
}

Statement::~Statement() {
    if (handle_ != nullptr) api_.finalize(handle_);
}

void Statement::Bind(int index, std::string_view text) {
    if (handle_ == nullptr) return;
    // An empty view may point nowhere, which SQLite would take for NULL: bind "" instead.
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
    const int code =
        api_.bindText64(handle_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) code_ = code;
}

void Statement::Bind(int index, std::int64_t value) {
    if (handle_ == nullptr) return;
    const int code = api_.bindInt64(handle_, index, value);
    if (code != SQLITE_OK) code_ = code;
}

Step Statement::Next() {
    // A failed prepare or bind stops the statement here, so it never runs with a value missing.
    if (handle_ == nullptr || code_ != SQLITE_OK) return Step::Error;
    const int code = api_.step(handle_);
    if (code == SQLITE_ROW) return Step::Row;
    if (code == SQLITE_DONE) return Step::Done;
    code_ = code;
    return Step::Error;
}

std::int64_t Statement::Integer(int column) const {
    return api_.columnInt64(handle_, column);
}

std::string Statement::Text(int column) const {
    const unsigned char* text = api_.columnText(handle_, column);
    // A NULL column reads as an empty string. The size is asked for after the text, because
    // SQLite's conversion to text may change it.
    if (text == nullptr) return {};
    const int size = api_.columnBytes(handle_, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

int Execute(const Database& db, std::string_view sql) {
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

int ExecuteScript(const Database& db, const char* sql) {
    return db.Api().exec(db.Handle(), sql, nullptr, nullptr, nullptr);
}

std::optional<std::int64_t> QueryInteger(const Database& db, std::string_view sql, int& code) {
    Statement statement(db, sql);
    if (statement.Next() != Step::Row) {
        // A statement that ends without a row still reports SQLITE_OK. That case becomes
        // SQLITE_ERROR, so code never says success without a value.
        code = statement.Code() == SQLITE_OK ? SQLITE_ERROR : statement.Code();
        return std::nullopt;
    }
    code = SQLITE_OK;
    return statement.Integer(0);
}

WriteTransaction::WriteTransaction(const Database& db)
    : db_(db), beginCode_(Execute(db, "BEGIN IMMEDIATE")) {
    open_ = beginCode_ == SQLITE_OK;
}

WriteTransaction::~WriteTransaction() {
    if (open_) (void)Execute(db_, "ROLLBACK");
}

int WriteTransaction::Commit() {
    // After a failed begin, this returns the begin's code. A second Commit after a successful one
    // returns SQLITE_MISUSE.
    if (!open_) return beginCode_ == SQLITE_OK ? SQLITE_MISUSE : beginCode_;
    const int code = Execute(db_, "COMMIT");
    // A commit that failed for want of the lock leaves the transaction open; the destructor
    // then rolls it back.
    if (code == SQLITE_OK || db_.Api().getAutocommit(db_.Handle()) != 0) open_ = false;
    return code;
}

}  // namespace kestrix::ledger::sqlite
