#pragma once

#include <filesystem>
#include <string>

#include "device/device_context.h"
#include "device/device_table.h"
#include "engine/run_result.h"
#include "image/firmware_image.h"

// Programming and verifying the firmware of the reader's Memory Stick side through port
// driver A: a control block makes the Memory Stick side jump into its small ISP code, which
// takes the Memory Stick ROM file in one block; a second control block makes it jump back.
namespace kestrix::engine {

enum class MsFlowMode { Program, Verify };

// What a Memory Stick run works on: the device access (the port driver the command opened,
// the table, DEVICE.TXT's Memory Stick ROM file name and the driver file name), the report
// text, the image buffer the ROM file is read into and the directory that holds the file.
struct MsFlowContext {
    device::DeviceContext& device;
    std::string& statusLog;
    image::FirmwareImage& image;
    const std::filesystem::path& workDir;
};

using image::MsRomCapacity;

// Programs or verifies the Memory Stick firmware of device 0 with the Memory Stick ROM file.
// Reports through the report text, its own status dialog and message boxes; changes no
// counter. The port driver is closed and device 0 selected when it returns. Succeeded when a
// transfer was answered 0xA5 and nothing failed after it (the jump back, where one is made);
// otherwise the first failure of the run.
[[nodiscard]] MsFlowResult RunMsFirmwareFlow(MsFlowContext& context, MsFlowMode mode);

// The revision text the information block carries for the Memory Stick side: its 8 bytes
// with each pair swapped, a zero byte adding nothing.
[[nodiscard]] std::string MsRevisionText(const device::DeviceInfoBlock& block);

}  // namespace kestrix::engine
