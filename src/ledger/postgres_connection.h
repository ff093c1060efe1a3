#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Thin owners of libpq's handles and one way to run a statement: its values always bound as
// parameters (sent apart from the text), results read as text.
namespace kestrix::ledger::postgres {

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};

// Parameters of one statement, $1 first.
class Params {
  public:
    Params& Add(std::string_view value);
    Params& Add(std::int64_t value);

    [[nodiscard]] int Count() const { return static_cast<int>(values_.size()); }
    [[nodiscard]] std::vector<const char*> Pointers() const;

  private:
    std::vector<std::string> values_;
};

// The outcome of one statement.
class Result {
  public:
    explicit Result(PGresult* result) : result_(result) {}

    // A command done or rows returned.
    [[nodiscard]] bool Ok() const;
    [[nodiscard]] int Rows() const { return result_ ? PQntuples(result_.get()) : 0; }
    [[nodiscard]] std::string Text(int row, int column) const;
    [[nodiscard]] std::int64_t Integer(int row, int column) const;
    [[nodiscard]] bool IsNull(int row, int column) const;
    // The rows an UPDATE or INSERT touched.
    [[nodiscard]] std::int64_t Changed() const;
    // The five characters of the SQLSTATE ("23505"), or "" when the server sent none (the
    // connection was lost).
    [[nodiscard]] std::string State() const;
    // The server's primary message, one line.
    [[nodiscard]] std::string Message() const;

  private:
    std::unique_ptr<PGresult, ResultCloser> result_;
};

// Runs sql with params, in the connection's current transaction (or on its own).
[[nodiscard]] Result Run(PGconn* connection, const char* sql, const Params& params = {});

// The connection's last error, one line (libpq ends it with a line end and may spread it over
// several lines).
[[nodiscard]] std::string ConnectionMessage(PGconn* connection);

// SQLSTATEs looked at.
inline constexpr std::string_view UniqueViolation = "23505";
inline constexpr std::string_view InsufficientPrivilege = "42501";
inline constexpr std::string_view LockNotAvailable = "55P03";
inline constexpr std::string_view QueryCanceled = "57014";

}  // namespace kestrix::ledger::postgres
