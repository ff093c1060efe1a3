/*
 * Builds the host a front end runs on: each factory fills one of two owned hosts, and every
 * accessor returns the interface of whichever one was filled.
 */
#include "cli/host_choice.h"

namespace kestrix::cli {

ChosenHost ChosenHost::Simulated(sim::World world) {
    ChosenHost host;
    host.sim_ = std::make_unique<sim::SimHost>(std::move(world));
    return host;
}

ChosenHost ChosenHost::Real(linux_host::DiagnosticsSink diagnostics) {
    ChosenHost host;
    host.real_ = std::make_unique<linux_host::LinuxHost>(
        linux_host::HostPaths{}, linux_host::RealSystemCalls(), std::move(diagnostics));
    return host;
}

platform::Kernel& ChosenHost::Kernel() {
    // The simulated host wins when set; a host made by Real leaves it null, so the real one
    // answers.
    if (sim_) return *sim_;
    return *real_;
}

platform::Registry& ChosenHost::Registry() {
    if (sim_) return *sim_;
    return *real_;
}

platform::Modules& ChosenHost::Modules() {
    if (sim_) return *sim_;
    return *real_;
}

platform::Clock& ChosenHost::Clock() {
    if (sim_) return *sim_;
    return *real_;
}

platform::AddressSpace& ChosenHost::Memory() {
    if (sim_) return sim_->Memory();
    return real_->Memory();
}

}  // namespace kestrix::cli
