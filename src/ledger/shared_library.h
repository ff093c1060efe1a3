#pragma once

#include <memory>
#include <string>

// A database client library loaded with dlopen when a ledger first needs it rather than when the
// program starts: a tool that never opens a ledger (kestrix-cli's GetInfo, its --help) neither
// loads nor relocates it.
namespace kestrix::ledger {

// One loaded shared object. Once loaded it stays in the process (libraries under it may leave
// handlers that run at exit); the owner gives back its use of it.
class SharedLibrary {
  public:
    // Not loaded, with Error() saying why, when the loader refuses it.
    explicit SharedLibrary(const char* name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    [[nodiscard]] bool Loaded() const { return handle_ != nullptr; }
    [[nodiscard]] const std::string& Error() const { return error_; }

    // Sets function to the symbol's address; false, with Error() naming the symbol, when the
    // library has none of that name.
    template <typename Function>
    [[nodiscard]] bool Find(const char* symbol, Function& function) {
        function = reinterpret_cast<Function>(Address(symbol));
        return function != nullptr;
    }

  private:
    void* Address(const char* symbol);

    void* handle_ = nullptr;
    std::string error_;
};

// A library's table of functions together with the library that holds them.
template <typename Table>
struct LibraryFunctions {
    explicit LibraryFunctions(const char* name) : library(name) {}
    SharedLibrary library;
    Table functions{};
};

// The table alone, sharing the life of the library under it.
template <typename Table>
[[nodiscard]] std::shared_ptr<const Table> TableOf(
    std::shared_ptr<LibraryFunctions<Table>> loaded) {
    const Table* table = &loaded->functions;
    return std::shared_ptr<const Table>(std::move(loaded), table);
}

}  // namespace kestrix::ledger
