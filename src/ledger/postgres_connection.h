#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/postgres_library.h"

// Thin owners of libpq's handles and one way to run a statement: its values always bound as
// parameters (sent apart from the text), results read as text.
namespace kestrix::ledger::postgres {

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
    Result(std::shared_ptr<const Libpq> pq, PGresult* result);
    ~Result();
    Result(Result&& other) noexcept;
    Result& operator=(Result&&) = delete;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // A command done or rows returned.
    [[nodiscard]] bool Ok() const;
    [[nodiscard]] int Rows() const { return result_ ? pq_->ntuples(result_) : 0; }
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
    std::shared_ptr<const Libpq> pq_;
    PGresult* result_;
};

// One connection to the server, opened by Connect; closed when the owner goes.
class Connection {
  public:
    Connection(std::shared_ptr<const Libpq> pq, PGconn* connection);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] ConnStatusType Status() const;
    // Opens the connection again with the same parameters.
    void Reset();
    // The connection's last error, one line (libpq ends it with a line end and may spread it
    // over several lines).
    [[nodiscard]] std::string Message() const;
    // The server's notices are dropped rather than printed on standard error.
    void DropNotices();

    // Runs sql with params, in the connection's current transaction (or on its own).
    [[nodiscard]] Result Run(const char* sql, const Params& params = {});
    // Runs a script of several statements without parameters (the program's own constant text).
    [[nodiscard]] Result RunScript(const std::string& sql);

  private:
    std::shared_ptr<const Libpq> pq_;
    PGconn* connection_;
};

// Opens a connection with libpq's keyword and value lists (nullptr-ended; the dbname value
// expanded as a connection string). A connection that failed is returned too: its Status says
// so and its Message why.
[[nodiscard]] Connection Connect(std::shared_ptr<const Libpq> pq, const char* const* keywords,
                                 const char* const* values);

// SQLSTATEs looked at.
inline constexpr std::string_view UniqueViolation = "23505";
inline constexpr std::string_view InsufficientPrivilege = "42501";
inline constexpr std::string_view LockNotAvailable = "55P03";
inline constexpr std::string_view QueryCanceled = "57014";

}  // namespace kestrix::ledger::postgres
