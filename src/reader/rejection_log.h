#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrix::reader {

// Requests refused as malformed or out of order, with the reason: the first 1,000, enough to
// show what went wrong without growing without bound in a long run.
class RejectionLog {
  public:
    static constexpr std::size_t MaxEntries = 1000;

    void Add(std::string text) {
        if (entries_.size() < MaxEntries) entries_.push_back(std::move(text));
    }
    [[nodiscard]] const std::vector<std::string>& Entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
};

}  // namespace kestrix::reader
