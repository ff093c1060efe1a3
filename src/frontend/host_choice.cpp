/*
 * Holds exactly one of a simulated host or a real host, set by the factory that built it, and
 * forwards each platform interface to whichever is present. Every accessor checks sim_ first, so
 * the real host is used only when no simulation exists.
 */
#include "frontend/host_choice.h"

#include <set>

namespace kestrix::frontend {

ChosenHost ChosenHost::Simulated(sim::World world) {
    ChosenHost host;
    host.sim_ = std::make_unique<sim::SimHost>(std::move(world));
    return host;
}

ChosenHost ChosenHost::Real(DiagnosticsSink diagnostics, const RealMachine& machine) {
    ChosenHost host;
    host.real_ = MakeRealHost(machine, std::move(diagnostics));
    return host;
}

std::vector<linux_host::LetteredNode> ChosenHost::Units() const {
    if (real_) return real_->Units();
    return {};
}

std::string ChosenHost::RealDescription() const {
    return real_ ? real_->Description() : std::string();
}

// The simulated host gets a set of letters, so a letter listed twice by the reader is presented
// once.
void ChosenHost::PresentOnly(const ReaderEntry& reader) {
    if (real_) return real_->PresentOnly(reader);
    sim_->PresentOnlyDrives(std::set<char>(reader.letters.begin(), reader.letters.end()));
}

platform::Kernel& ChosenHost::Kernel() {
    if (sim_) return *sim_;
    return real_->Kernel();
}

platform::Registry& ChosenHost::Registry() {
    if (sim_) return *sim_;
    return real_->Registry();
}

platform::Modules& ChosenHost::Modules() {
    if (sim_) return *sim_;
    return real_->Modules();
}

platform::Clock& ChosenHost::Clock() {
    if (sim_) return *sim_;
    return real_->Clock();
}

platform::AddressSpace& ChosenHost::Memory() {
    if (sim_) return sim_->Memory();
    return real_->Memory();
}

}  // namespace kestrix::frontend
