/*
 * Holds one fixed table of how programming and verify runs differ per transport, and VariantFor
 * hands out the entry for a transport.
 */
#include "engine/engine_variant.h"

namespace kestrix::engine {

namespace {

using device::TransportKind;

constexpr const char* AccessDiskDriveFailed = "ERROR: Access Disk Drive Failed!!!";
constexpr const char* LoadingSelfDriverFailed = "ERROR: Loading HvBrdg.Sys is Failed!!!";
// Only the Aspi entry uses this, as its pause between the program transfer and the verify
// transfer.
constexpr std::uint32_t AspiVerifyWaitMs = 3000;

// Steps add up per successful run, for example PassThrough 3 + 2 + 2 + 2 + 2 + 4 = 15 and Aspi 3 +
// 2 + 1 = 6; the two port-driver entries have no failure line and start with the status log.
constexpr std::array<EngineVariant, 5> Variants = {{
    {.transport = TransportKind::PassThrough,
     .openFailureLine = AccessDiskDriveFailed,
     .steps = {3, 2, 2, 2, 2, 4, NoStep},
     .waitBeforeVerifyMs = 0,
     .textArea = TextAreaStart::Empty},
    {.transport = TransportKind::SelfDriver,
     .openFailureLine = LoadingSelfDriverFailed,
     .steps = {3, 2, 1, 2, 3, 1, NoStep},
     .waitBeforeVerifyMs = 0,
     .textArea = TextAreaStart::Empty},
    {.transport = TransportKind::PortDriverA,
     .openFailureLine = nullptr,
     .steps = {1, 1, 1, 1, 1, 1, 1},
     .waitBeforeVerifyMs = 0,
     .textArea = TextAreaStart::StatusLog},
    {.transport = TransportKind::PortDriverB,
     .openFailureLine = nullptr,
     .steps = {1, 1, 1, 1, 1, 1, 1},
     .waitBeforeVerifyMs = 0,
     .textArea = TextAreaStart::StatusLog},
    {.transport = TransportKind::Aspi,
     .openFailureLine = AccessDiskDriveFailed,
     .steps = {3, 2, NoStep, NoStep, NoStep, 1, NoStep},
     .waitBeforeVerifyMs = AspiVerifyWaitMs,
     .textArea = TextAreaStart::Empty},
}};

}  // namespace

// Linear search over the five entries; a transport with no entry gets the first one, the
// PassThrough variant.
const EngineVariant& VariantFor(TransportKind transport) {
    for (const EngineVariant& variant : Variants) {
        if (variant.transport == transport) return variant;
    }
    return Variants.front();
}

}  // namespace kestrix::engine
