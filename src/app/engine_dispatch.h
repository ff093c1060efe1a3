#pragma once

#include "app/system.h"
#include "engine/engine_run.h"

namespace kestrix::app {

enum class EngineOperation { Program, Verify };

enum class EngineCall { Made, NoTransport };

struct EngineOutcome {
    EngineCall call = EngineCall::NoTransport;
    // Whether an image block was handed to the device: the serial number in it is then used.
    engine::ImageTransfer imageTransfer = engine::ImageTransfer::NothingSent;
};

// Hands the image to the programming or verify engine, which serves it through the transport
// the selection table chooses. A system the table has no row for calls no engine.
[[nodiscard]] EngineOutcome RunEngine(System& system, EngineOperation operation);

}  // namespace kestrix::app
