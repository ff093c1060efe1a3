#pragma once

#include <nlohmann/json.hpp>

#include "platform/sim/sim_host.h"

namespace kestrix::cli {

// The simulated machine's section of --state: per reader its identity, modes, ISP status,
// programmed lengths, flash lengths and SHA-256, write counts and per-command call counts
// (non-zero only); and the host's open handles, registry keys and libraries, the number of
// sleeps and the refused requests. Read through the host's own reports.
[[nodiscard]] nlohmann::json SimulationToJson(const sim::SimHost& host);

}  // namespace kestrix::cli
