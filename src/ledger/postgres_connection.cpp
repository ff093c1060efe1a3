#include "ledger/postgres_connection.h"

#include <charconv>

namespace kestrix::ledger::postgres {

namespace {

std::string OneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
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

std::vector<const char*> Params::Pointers() const {
    std::vector<const char*> pointers;
    pointers.reserve(values_.size());
    for (const std::string& value : values_) pointers.push_back(value.c_str());
    return pointers;
}

bool Result::Ok() const {
    if (!result_) return false;
    const ExecStatusType status = PQresultStatus(result_.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string Result::Text(int row, int column) const {
    return PQgetvalue(result_.get(), row, column);
}

std::int64_t Result::Integer(int row, int column) const {
    const std::string text = Text(row, column);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool Result::IsNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

std::int64_t Result::Changed() const {
    if (!result_) return 0;
    const std::string text = PQcmdTuples(result_.get());
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string Result::State() const {
    if (!result_) return "";
    const char* state = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

std::string Result::Message() const {
    if (!result_) return "";
    const char* primary = PQresultErrorField(result_.get(), PG_DIAG_MESSAGE_PRIMARY);
    return OneLine(primary != nullptr ? primary : PQresultErrorMessage(result_.get()));
}

Result Run(PGconn* connection, const char* sql, const Params& params) {
    const std::vector<const char*> values = params.Pointers();
    return Result(PQexecParams(connection, sql, params.Count(), nullptr,
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
}

std::string ConnectionMessage(PGconn* connection) {
    return OneLine(connection != nullptr ? PQerrorMessage(connection) : "out of memory");
}

}  // namespace kestrix::ledger::postgres
