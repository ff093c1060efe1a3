#pragma once

#include "app/system.h"

namespace kestrix::app {

enum class EngineOperation { Program, Verify };

enum class EngineCall { Made, NoTransport };

// Hands the image to the programming or verify engine, which serves it through the transport
// the selection table chooses. A system the table has no row for calls no engine.
[[nodiscard]] EngineCall RunEngine(System& system, EngineOperation operation);

}  // namespace kestrix::app
