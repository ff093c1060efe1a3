/*
 * Loads a shared object through dlopen, binding every symbol at load time and keeping them out of
 * the global scope. It finds symbols with dlsym and keeps dlerror's text after each failure.
 */
#include "ledger/shared_library.h"

#include <dlfcn.h>

namespace kestrix::ledger {

namespace {

std::string LoaderError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown cause";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* name)
    : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (handle_ == nullptr) error_ = LoaderError();
}

SharedLibrary::~SharedLibrary() {
    // RTLD_NODELETE leaves the object mapped in the process after this call.
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::Address(const char* symbol) {
    if (handle_ == nullptr) return nullptr;
    void* address = ::dlsym(handle_, symbol);
    if (address == nullptr) error_ = LoaderError();
    return address;
}

}  // namespace kestrix::ledger
