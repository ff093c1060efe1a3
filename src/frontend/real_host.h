#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/reader_choice.h"
#include "frontend/real_machine.h"
#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/linux/sg_nodes.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace kestrix::frontend {

// Receives what the real host explains to a person (on standard error in the command line, in
// a box in a window): each text is one or more whole lines.
using DiagnosticsSink = std::function<void(std::string_view text)>;

// The machine a front end runs on with --real, whatever system that is.
class RealHost {
  public:
    virtual ~RealHost() = default;

    [[nodiscard]] virtual platform::Kernel& Kernel() = 0;
    [[nodiscard]] virtual platform::Registry& Registry() = 0;
    [[nodiscard]] virtual platform::Modules& Modules() = 0;
    [[nodiscard]] virtual platform::Clock& Clock() = 0;
    [[nodiscard]] virtual platform::AddressSpace& Memory() = 0;
    // The USB storage units with their letters, presented or not, where the host names them
    // (Linux); none where the system gives the letters itself (Windows).
    [[nodiscard]] virtual std::vector<linux_host::LetteredNode> Units() const = 0;
    // From now on the machine presents only `reader`.
    virtual void PresentOnly(const ReaderEntry& reader) = 0;
    // What a person is told the run works on: "real host: …".
    [[nodiscard]] virtual std::string Description() const = 0;
};

// The real host of the system this program was built for (frontend/<system>/real_host.cpp).
[[nodiscard]] std::unique_ptr<RealHost> MakeRealHost(const RealMachine& machine,
                                                     DiagnosticsSink diagnostics);

}  // namespace kestrix::frontend
