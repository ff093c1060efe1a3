#pragma once

#include <string>
#include <string_view>

// Telling a database server's address from a ledger file's name, and showing that address
// without its password. Needs no database library, so that a build without one still names the
// address it cannot use.
namespace kestrix::ledger {

// A "postgresql://" or "postgres://" URI, or a libpq "key=value ..." string ("host=db1
// dbname=line"): the first word is a keyword followed by '='. A file name holding '=' is named
// with a folder ("./a=b.db").
[[nodiscard]] bool IsServerLocation(std::string_view location);

// The address as messages and reports show it: a URI without the password of its user part
// and without a password parameter; a key=value string without its password entry.
[[nodiscard]] std::string ShownServerLocation(std::string_view location);

// message with every password the location gives (as written there) replaced by "***": libpq
// quotes parts of an address it cannot read, a password among them.
[[nodiscard]] std::string WithoutServerPasswords(std::string message, std::string_view location);

}  // namespace kestrix::ledger
