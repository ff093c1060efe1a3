#pragma once

#include <utility>

#include "platform/kernel.h"
#include "platform/modules.h"
#include "platform/registry.h"

// Move-only owners of the operating-system resources the logic opens: a kernel handle, a
// loaded module, an open registry key. Each gives its resource back when it is reset, when
// another one is moved into it and when it ends, so a path that forgets cannot leak one.
namespace kestrix::platform {

template <typename Traits>
class UniqueResource {
  public:
    using Owner = typename Traits::Owner;
    using Value = typename Traits::Value;

    UniqueResource() = default;
    UniqueResource(Owner& owner, Value value) : owner_(&owner), value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept
        : owner_(other.owner_), value_(std::exchange(other.value_, Value{})) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            Reset();
            owner_ = other.owner_;
            value_ = std::exchange(other.value_, Value{});
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    // The resource, 0 when none is held.
    [[nodiscard]] Value Get() const { return value_; }
    [[nodiscard]] bool IsHeld() const { return Traits::IsHeld(value_); }

    // Gives the resource back when one is held; afterwards none is.
    void Reset() {
        if (owner_ != nullptr && Traits::IsHeld(value_)) Traits::Release(*owner_, value_);
        value_ = Value{};
    }

  private:
    Owner* owner_ = nullptr;
    Value value_{};
};

struct HandleTraits {
    using Owner = Kernel;
    using Value = Handle;
    static bool IsHeld(Handle handle) { return handle != 0 && handle != InvalidHandleValue; }
    static void Release(Kernel& kernel, Handle handle) { kernel.CloseHandle(handle); }
};

struct ModuleTraits {
    using Owner = Modules;
    using Value = ModuleHandle;
    static bool IsHeld(ModuleHandle module) { return module != 0; }
    static void Release(Modules& modules, ModuleHandle module) { modules.FreeLibrary(module); }
};

struct RegKeyTraits {
    using Owner = Registry;
    using Value = RegKey;
    static bool IsHeld(RegKey key) { return key != 0; }
    static void Release(Registry& registry, RegKey key) { registry.RegCloseKey(key); }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueRegKey = UniqueResource<RegKeyTraits>;

}  // namespace kestrix::platform
