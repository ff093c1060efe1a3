/*
 * Wraps libpq's handles in move-only owners. Each owner keeps the loaded library alive through a
 * shared pointer, so each handle is freed through the same function table that made it. Params
 * keeps every value as text. Connection::Run hands those values to execParams as pointers into the
 * stored strings. Result reads the returned cells as text and parses integers from them. Error
 * text from both Result and Connection is flattened to one line before it reaches a LedgerError.
 */
#include "ledger/postgres_connection.h"

#include <charconv>
#include <utility>

namespace kestrix::ledger::postgres {

namespace {

// Line ends and tabs become spaces and trailing spaces are trimmed. A message such as "could not
// connect\n" therefore ends as "could not connect", and a null pointer gives "".
std::string OneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::int64_t ParseInteger(const std::string& text) {
    std::int64_t value = 0;
    // The from_chars result is ignored: text that does not start with a number leaves 0, and
    // reading stops at the first character that is not a digit.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

Params& Params::Add(std::string_view value) {
    values_.emplace_back(value);
    return *this;
}

Params& Params::Add(std::int64_t value) {
    values_.push_back(std::to_string(value));
    return *this;
}

// The pointers point into values_, so they are valid only while this Params lives unchanged; Run
// uses them within its own call.
std::vector<const char*> Params::Pointers() const {
    std::vector<const char*> pointers;
    pointers.reserve(values_.size());
    for (const std::string& value : values_) pointers.push_back(value.c_str());
    return pointers;
}

Result::Result(std::shared_ptr<const Libpq> pq, PGresult* result)
    : pq_(std::move(pq)), result_(result) {}

Result::~Result() {
    // A moved-from Result holds null and frees nothing, so each PGresult is cleared exactly once.
    if (result_ != nullptr) pq_->clear(result_);
}

Result::Result(Result&& other) noexcept
    : pq_(std::move(other.pq_)), result_(std::exchange(other.result_, nullptr)) {}

bool Result::Ok() const {
    if (result_ == nullptr) return false;
    const ExecStatusType status = pq_->resultStatus(result_);
    // Any other status, or a null result (libpq could not build one), counts as a failure.
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string Result::Text(int row, int column) const {
    // libpq gives "" for an SQL null, so Text cannot tell null from empty; IsNull tells them
    // apart.
    return pq_->getvalue(result_, row, column);
}

std::int64_t Result::Integer(int row, int column) const {
    return ParseInteger(Text(row, column));
}

bool Result::IsNull(int row, int column) const {
    return pq_->getisnull(result_, row, column) != 0;
}

std::int64_t Result::Changed() const {
    if (result_ == nullptr) return 0;
    // libpq gives "" for commands that report no row count, and ParseInteger turns that into 0.
    return ParseInteger(pq_->cmdTuples(result_));
}

std::string Result::State() const {
    if (result_ == nullptr) return "";
    const char* state = pq_->resultErrorField(result_, PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

std::string Result::Message() const {
    if (result_ == nullptr) return "";
    const char* primary = pq_->resultErrorField(result_, PG_DIAG_MESSAGE_PRIMARY);
    // The primary field carries no severity prefix or detail lines; when it is absent, the whole
    // error message is used instead.
    return OneLine(primary != nullptr ? primary : pq_->resultErrorMessage(result_));
}

Connection::Connection(std::shared_ptr<const Libpq> pq, PGconn* connection)
    : pq_(std::move(pq)), connection_(connection) {}

Connection::~Connection() {
    if (connection_ != nullptr) pq_->finish(connection_);
}

Connection::Connection(Connection&& other) noexcept
    : pq_(std::move(other.pq_)), connection_(std::exchange(other.connection_, nullptr)) {}

ConnStatusType Connection::Status() const {
    // A null handle, which libpq returns only when it could not allocate one, is reported as a bad
    // connection.
    return connection_ != nullptr ? pq_->status(connection_) : CONNECTION_BAD;
}

void Connection::Reset() {
    if (connection_ != nullptr) pq_->reset(connection_);
}

std::string Connection::Message() const {
    return OneLine(connection_ != nullptr ? pq_->errorMessage(connection_) : "out of memory");
}

void Connection::DropNotices() {
    // The empty processor discards every notice for the life of the connection.
    pq_->setNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
}

Result Connection::Run(const char* sql, const Params& params) {
    const std::vector<const char*> values = params.Pointers();
    return Result(pq_,
                  pq_->execParams(connection_, sql, params.Count(), nullptr,
                                  values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
}

Result Connection::RunScript(const std::string& sql) {
    return Result(pq_, pq_->exec(connection_, sql.c_str()));
}

Connection Connect(std::shared_ptr<const Libpq> pq, const char* const* keywords,
                   const char* const* values) {
    // The 1 lets the dbname value be a whole connection string or URI, whose settings override the
    // keywords listed before it.
    PGconn* connection = pq->connectdbParams(keywords, values, 1);
    return Connection(std::move(pq), connection);
}

}  // namespace kestrix::ledger::postgres
