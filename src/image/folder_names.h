#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File names in a working folder as the technicians' Windows machines treat them: letter case
// does not matter. A folder copied from such a machine may hold FW2044.ADR where DEVICE.TXT
// names FW2044.adr, or serial.txt for SERIAL.TXT.
namespace kestrix::image {

enum class NameMatch {
    Exact,      // an entry with exactly this spelling exists (it always wins)
    OtherCase,  // no exact entry, and exactly one entry matches without regard to case
    Ambiguous,  // no exact entry, and several entries match without regard to case
    None,       // nothing matches; the path is the name as given
};

struct FolderEntry {
    NameMatch match = NameMatch::None;
    // The file to open: the entry found, or for None and Ambiguous the name as given (which
    // does not exist, so that opening it fails as it always did).
    std::filesystem::path path;
    std::vector<std::string> candidates;  // Ambiguous: the matching entries, sorted
};

// Finds `name` in `folder`. Only a plain name (no folder part) is matched without regard to
// case, and only ASCII letters fold; any other byte must be equal.
[[nodiscard]] FolderEntry FindFolderEntry(const std::filesystem::path& folder,
                                          std::string_view name);

// The line that names the entries of an Ambiguous match:
// "Several files match FW01.adr without regard to case: FW01.ADR, fw01.adr"; nothing otherwise.
[[nodiscard]] std::optional<std::string> AmbiguityNote(std::string_view name,
                                                       const FolderEntry& entry);

// `text` followed by a line feed and the ambiguity note when there is one; `text` otherwise.
[[nodiscard]] std::string WithAmbiguityNote(std::string text, std::string_view name,
                                            const FolderEntry& entry);

}  // namespace kestrix::image
