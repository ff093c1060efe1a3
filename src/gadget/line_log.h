#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace kestrix::gadget {

// Whole lines to the log, one thread at a time, each behind the program's name.
class LineLog {
  public:
    explicit LineLog(std::ostream& stream) : stream_(stream) {}
    void Write(const std::string& line) {
        std::lock_guard lock(mutex_);
        stream_ << "kestrix-gadget: " << line << "\n" << std::flush;
    }

  private:
    std::ostream& stream_;
    std::mutex mutex_;
};

}  // namespace kestrix::gadget
