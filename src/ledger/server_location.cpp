/*
 * Recognises a libpq connection location, in URI or key=value form, and removes its passwords so
 * it can be shown or quoted in error text. ShownServerLocation rebuilds the location without the
 * user-part password, password query parameters or password entries, and recurses into a dbname
 * that is itself a location. WithoutServerPasswords instead collects every password the location
 * gives and masks each occurrence in a message. Both read key=value text through the same Entries
 * scanner.
 */
#include "ledger/server_location.h"

#include <cctype>
#include <vector>

namespace kestrix::ledger {

namespace {

bool IsKeywordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The length of a URI's scheme with its "://", or 0.
std::size_t SchemeLength(std::string_view location) {
    for (const std::string_view scheme : {"postgresql://", "postgres://"})
        if (location.starts_with(scheme)) return scheme.size();
    return 0;
}

// Splits on '&' and keeps each parameter that is neither empty nor a password, so
// "a=1&password=x&&b=2" gives "a=1&b=2". Looping while start <= size reads the last parameter;
// start then passes size and the loop ends.
std::string WithoutPasswordParameter(std::string_view query) {
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view parameter = query.substr(start, end - start);
        if (!parameter.starts_with("password=") && !parameter.empty()) {
            if (!kept.empty()) kept += '&';
            kept += parameter;
        }
        start = end + 1;
    }
    return kept;
}

std::string ShownUri(std::string_view location, std::size_t schemeLength) {
    std::string shown(location.substr(0, schemeLength));
    std::string_view rest = location.substr(schemeLength);
    const std::size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        shown += user.substr(0, user.find(':'));
        shown += authority.substr(at);
    } else {
        shown += authority;
    }
    const std::size_t question = rest.find('?');
    shown += rest.substr(0, question);
    if (question != std::string_view::npos) {
        const std::string query = WithoutPasswordParameter(rest.substr(question + 1));
        if (!query.empty()) shown += "?" + query;
    }
    return shown;
}

// The entries of a key=value string as written, each "key=value" (quoted values kept whole).
std::vector<std::string_view> Entries(std::string_view text) {
    // An entry runs from its key, through an optional '=' with spaces around it, to its value. A
    // quoted value ends at the next unescaped quote and an unquoted one at whitespace; a backslash
    // skips the character after it. That skip can carry i past the size, hence the min.
    std::vector<std::string_view> entries;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != '=' && !IsSpace(text[i])) ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i < text.size() && text[i] == '=') ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i)
                if (text[i] == '\\') ++i;
            if (i < text.size()) ++i;
        } else {
            for (; i < text.size() && !IsSpace(text[i]); ++i)
                if (text[i] == '\\') ++i;
        }
        entries.push_back(text.substr(start, std::min(i, text.size()) - start));
    }
    return entries;
}

// The passwords a location gives, as written (URI user part and parameter, key=value entry, and
// those of a dbname that is itself an address).
void CollectPasswords(std::string_view location, std::vector<std::string>& passwords) {
    // In URI form, a password is whatever follows the first ':' of the user info, plus the value
    // of each password= query parameter.
    if (const std::size_t scheme = SchemeLength(location); scheme != 0) {
        const std::string_view rest = location.substr(scheme);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view user = authority.substr(0, at);
            if (const std::size_t colon = user.find(':'); colon != std::string_view::npos)
                passwords.emplace_back(user.substr(colon + 1));
        }
        const std::size_t question = rest.find('?');
        if (question == std::string_view::npos) return;
        std::string_view query = rest.substr(question + 1);
        while (!query.empty()) {
            const std::size_t end = query.find('&');
            const std::string_view parameter = query.substr(0, end);
            if (parameter.starts_with("password="))
                passwords.emplace_back(parameter.substr(std::string_view("password=").size()));
            if (end == std::string_view::npos) break;
            query.remove_prefix(end + 1);
        }
        return;
    }
    for (const std::string_view entry : Entries(location)) {
        std::string_view key = entry.substr(0, entry.find('='));
        while (!key.empty() && IsSpace(key.back())) key.remove_suffix(1);
        std::string_view value = entry.substr(std::min(entry.find('=') + 1, entry.size()));
        while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
        // Both the value as written and its unquoted contents are kept, since a message may show
        // either: 'se cret' adds "'se cret'" and "se cret".
        if (key == "password") {
            passwords.emplace_back(value);
            if (value.size() >= 2 && value.front() == '\'')
                passwords.emplace_back(value.substr(1, value.size() - 2));
        } else if (key == "dbname" && IsServerLocation(value)) {
            CollectPasswords(value, passwords);
        }
    }
}

}  // namespace

// True for a URI scheme, or when the first word (letters, digits, '_') is followed, after optional
// spaces, by '='. "runs.db" is not a location, because '.' follows its word.
bool IsServerLocation(std::string_view location) {
    if (SchemeLength(location) != 0) return true;
    std::size_t i = 0;
    while (i < location.size() && IsSpace(location[i])) ++i;
    const std::size_t start = i;
    while (i < location.size() && IsKeywordCharacter(location[i])) ++i;
    if (i == start) return false;
    while (i < location.size() && IsSpace(location[i])) ++i;
    return i < location.size() && location[i] == '=';
}

std::string ShownServerLocation(std::string_view location) {
    if (const std::size_t scheme = SchemeLength(location); scheme != 0)
        return ShownUri(location, scheme);
    std::string shown;
    for (const std::string_view entry : Entries(location)) {
        std::string_view key = entry.substr(0, entry.find('='));
        while (!key.empty() && IsSpace(key.back())) key.remove_suffix(1);
        // Password entries are dropped whole, and the kept entries are joined with single spaces.
        if (key == "password") continue;
        if (!shown.empty()) shown += ' ';
        // A dbname may itself be a URI or a key=value string, which libpq expands.
        std::string_view value = entry.substr(std::min(entry.find('=') + 1, entry.size()));
        while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
        if (key == "dbname" && IsServerLocation(value) && !value.starts_with('\''))
            shown += "dbname=" + ShownServerLocation(value);
        else
            shown += entry;
    }
    return shown;
}

std::string WithoutServerPasswords(std::string message, std::string_view location) {
    std::vector<std::string> passwords;
    CollectPasswords(location, passwords);
    for (const std::string& password : passwords) {
        // An empty password would match at every position, so it is skipped.
        if (password.empty()) continue;
        // The search resumes just past the three-character mask, so the mask is never rescanned:
        // masking "pw" in "a pw b pw" gives "a *** b ***".
        for (std::size_t at = message.find(password); at != std::string::npos;
             at = message.find(password, at + 3))
            message.replace(at, password.size(), "***");
    }
    return message;
}

}  // namespace kestrix::ledger
