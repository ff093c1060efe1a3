#include "engine/engine_variant.h"

namespace kestrix::engine {

namespace {

using device::TransportKind;

constexpr const char* AccessDiskDriveFailed = "ERROR: Access Disk Drive Failed!!!";
constexpr const char* LoadingSelfDriverFailed = "ERROR: Loading HvBrdg.Sys is Failed!!!";
constexpr std::uint32_t CommandBlockLengthLimit = 0xFFFF;
constexpr std::uint32_t DriverRequestLengthLimit = 0x10000;
constexpr std::uint32_t AspiVerifyWaitMs = 3000;

constexpr std::array<EngineVariant, 5> Variants = {{
    {TransportKind::PassThrough, AccessDiskDriveFailed, BlockLengths::LengthAndPadded,
     BlockData::PassThroughBuffer, {3, 2, 2, 2, 2, 4, NoStep}, 0, TextAreaStart::Empty,
     CommandBlockLengthLimit},
    {TransportKind::SelfDriver, LoadingSelfDriverFailed, BlockLengths::LengthOnly,
     BlockData::ImageBytes, {3, 2, 1, 2, 3, 1, NoStep}, 0, TextAreaStart::Empty,
     DriverRequestLengthLimit},
    {TransportKind::PortDriverA, nullptr, BlockLengths::LengthOnly, BlockData::ImageBytes,
     {1, 1, 1, 1, 1, 1, 1}, 0, TextAreaStart::StatusLog, DriverRequestLengthLimit},
    {TransportKind::PortDriverB, nullptr, BlockLengths::LengthAndPadded, BlockData::PaddedImage,
     {1, 1, 1, 1, 1, 1, 1}, 0, TextAreaStart::StatusLog, CommandBlockLengthLimit},
    {TransportKind::Aspi, AccessDiskDriveFailed, BlockLengths::LengthAndPadded,
     BlockData::PaddedImage, {3, 2, NoStep, NoStep, NoStep, 1, NoStep}, AspiVerifyWaitMs,
     TextAreaStart::Empty, CommandBlockLengthLimit},
}};

}  // namespace

const EngineVariant& VariantFor(TransportKind transport) {
    for (const EngineVariant& variant : Variants) {
        if (variant.transport == transport) return variant;
    }
    return Variants.front();
}

}  // namespace kestrix::engine
