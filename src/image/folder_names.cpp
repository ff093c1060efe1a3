#include "image/folder_names.h"

#include <algorithm>
#include <system_error>

namespace kestrix::image {
namespace {

[[nodiscard]] char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

[[nodiscard]] bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldCase(x) == FoldCase(y);
           });
}

// A name that names an entry of the folder itself: not empty, no folder part, not "." or "..".
[[nodiscard]] bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

FolderEntry FindFolderEntry(const std::filesystem::path& folder, std::string_view name) {
    FolderEntry entry;
    entry.path = folder / std::string(name);
    std::error_code error;
    // An exact entry of any kind wins, even a dangling link: the name was meant as written.
    if (std::filesystem::exists(std::filesystem::symlink_status(entry.path, error))) {
        entry.match = NameMatch::Exact;
        return entry;
    }
    if (!IsPlainName(name)) return entry;

    std::filesystem::directory_iterator it(folder, error);
    if (error) return entry;  // an unlistable folder: the name as given, which fails to open
    std::vector<std::string> matches;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        std::string candidate = it->path().filename().string();
        if (SameIgnoringCase(candidate, name)) matches.push_back(std::move(candidate));
    }
    std::sort(matches.begin(), matches.end());
    if (matches.size() == 1) {
        entry.match = NameMatch::OtherCase;
        entry.path = folder / matches.front();
    } else if (matches.size() > 1) {
        entry.match = NameMatch::Ambiguous;
        entry.candidates = std::move(matches);
    }
    return entry;
}

std::optional<std::string> AmbiguityNote(std::string_view name, const FolderEntry& entry) {
    if (entry.match != NameMatch::Ambiguous) return std::nullopt;
    std::string note = "Several files match " + std::string(name) + " without regard to case: ";
    for (std::size_t i = 0; i < entry.candidates.size(); ++i) {
        if (i != 0) note += ", ";
        note += entry.candidates[i];
    }
    return note;
}

std::string WithAmbiguityNote(std::string text, std::string_view name, const FolderEntry& entry) {
    if (auto note = AmbiguityNote(name, entry)) text += "\n" + *note;
    return text;
}

}  // namespace kestrix::image
