// Feeds arbitrary --ledger values to the reading of a server's address. Whatever the input, a URI
// is shown no longer than it was given, and a key=value string starting with a plain password
// entry is shown without it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ledger/server_location.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix::ledger;
    const std::string_view location(reinterpret_cast<const char*>(data), size);
    if (!IsServerLocation(location)) return 0;
    const std::string shown = ShownServerLocation(location);
    if (location.starts_with("postgresql://") || location.starts_with("postgres://"))
        Require(shown.size() <= location.size());
    // A plain key=value string whose first word is a password: shown without it.
    if (location.starts_with("password=") &&
        location.find_first_of(" \t\n\r\v\f'\\\\") == std::string_view::npos)
        Require(shown.find("password=") == std::string::npos);
    return 0;
}
