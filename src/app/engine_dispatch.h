#pragma once

#include "app/system.h"
#include "engine/run_result.h"

namespace kestrix::app {

enum class EngineOperation { Program, Verify };

// Hands the image to the programming or verify engine, which serves it through the transport
// the selection table chooses, and returns how the run ended. A system the table has no row
// for calls no engine: the result is then a run that did not open.
[[nodiscard]] engine::EngineResult RunEngine(System& system, EngineOperation operation);

}  // namespace kestrix::app
