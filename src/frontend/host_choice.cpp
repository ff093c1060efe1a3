#include "frontend/host_choice.h"

#include <set>

namespace kestrix::frontend {

ChosenHost ChosenHost::Simulated(sim::World world) {
    ChosenHost host;
    host.sim_ = std::make_unique<sim::SimHost>(std::move(world));
    return host;
}

ChosenHost ChosenHost::Real(linux_host::DiagnosticsSink diagnostics, linux_host::HostPaths paths,
                            linux_host::SystemCalls calls) {
    ChosenHost host;
    host.real_ = std::make_unique<linux_host::LinuxHost>(std::move(paths), std::move(calls),
                                                         std::move(diagnostics));
    return host;
}

std::vector<linux_host::LetteredNode> ChosenHost::Units() const {
    if (real_) return real_->AllDrives();
    return {};
}

void ChosenHost::PresentOnly(const ReaderEntry& reader) {
    if (real_) return real_->PresentOnly(reader.usbPath);
    sim_->PresentOnlyDrives(std::set<char>(reader.letters.begin(), reader.letters.end()));
}

platform::Kernel& ChosenHost::Kernel() {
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

}  // namespace kestrix::frontend
