#include "ledger/postgres_library.h"

#include <dlfcn.h>

#include <utility>

namespace kestrix::ledger::postgres {

namespace {

// The loaded library and its functions; the loader's count of users drops when it goes.
class LoadedLibpq {
  public:
    explicit LoadedLibpq(void* handle) : handle_(handle) {}
    ~LoadedLibpq() { ::dlclose(handle_); }
    LoadedLibpq(const LoadedLibpq&) = delete;
    LoadedLibpq& operator=(const LoadedLibpq&) = delete;

    Libpq functions;

  private:
    void* handle_;
};

template <typename Function>
bool Find(void* handle, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, symbol));
    return function != nullptr;
}

LedgerError CannotLoad(const char* name, const char* cause) {
    return {LedgerErrorKind::Unsupported,
            std::string("a ledger on a PostgreSQL server needs the client library ") + name +
                " (Debian: libpq5), which cannot be loaded: " +
                (cause != nullptr ? cause : "unknown cause")};
}

}  // namespace

LedgerResult<std::shared_ptr<const Libpq>> LoadLibpq(const char* name) {
    // Never unloaded from the process, even when the last ledger closes: libpq and the TLS
    // library under it leave handlers behind that run at exit.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return CannotLoad(name, ::dlerror());
    auto loaded = std::make_shared<LoadedLibpq>(handle);
    Libpq& f = loaded->functions;
    const bool found =
        Find(handle, "PQconnectdbParams", f.connectdbParams) &&
        Find(handle, "PQfinish", f.finish) && Find(handle, "PQstatus", f.status) &&
        Find(handle, "PQreset", f.reset) && Find(handle, "PQerrorMessage", f.errorMessage) &&
        Find(handle, "PQsetNoticeProcessor", f.setNoticeProcessor) &&
        Find(handle, "PQexec", f.exec) && Find(handle, "PQexecParams", f.execParams) &&
        Find(handle, "PQresultStatus", f.resultStatus) &&
        Find(handle, "PQresultErrorField", f.resultErrorField) &&
        Find(handle, "PQresultErrorMessage", f.resultErrorMessage) &&
        Find(handle, "PQntuples", f.ntuples) && Find(handle, "PQgetvalue", f.getvalue) &&
        Find(handle, "PQgetisnull", f.getisnull) && Find(handle, "PQcmdTuples", f.cmdTuples) &&
        Find(handle, "PQclear", f.clear);
    if (!found) return CannotLoad(name, ::dlerror());
    // The functions share the owner's life: whoever holds them holds the library.
    return std::shared_ptr<const Libpq>(loaded, &loaded->functions);
}

}  // namespace kestrix::ledger::postgres
