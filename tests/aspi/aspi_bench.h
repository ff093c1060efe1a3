#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "device/aspi/aspi_transport.h"
#include "device/device_context.h"
#include "device/device_state.h"
#include "image/device_config.h"
#include "platform/host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"
#include "sim_device_bench.h"

// Everything an ASPI operation needs, on Windows ME as the simulated host of a world given
// as JSON models it.
namespace kestrix::aspi_test {

using test_support::TextConsole;

// ASPI tests run on Windows ME without the self driver: the ASPI row.
struct AspiBench : test_support::SimDeviceBench {
    explicit AspiBench(const std::string& worldJson)
        : SimDeviceBench(worldJson, {.osKind = core::OsKind::WinMe}) {}

    // The ASPI transport the device state keeps, and its state.
    [[nodiscard]] device::AspiTransport& Transport() {
        return static_cast<device::AspiTransport&>(device::TransportFor(*context));
    }
    [[nodiscard]] device::AspiState& Aspi() { return Transport().State(); }
};

// The 28-byte identity a configuration holds: vendor, product and revision padded with blanks
// to 8, 16 and 4 bytes.
[[nodiscard]] inline image::InquiryIdentity IdentityOf(std::string_view vendor,
                                                       std::string_view product,
                                                       std::string_view revision) {
    image::InquiryIdentity identity = image::BlankInquiryIdentity();
    const auto put = [&](std::size_t offset, std::string_view text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            identity[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    };
    put(0, vendor, 8);
    put(8, product, 16);
    put(24, revision, 4);
    return identity;
}

// The identity of the readers these tests put in their worlds.
inline constexpr std::string_view ReaderVendor = "Kestrix";
inline constexpr std::string_view ReaderProduct = "Card Reader";
inline constexpr std::string_view ReaderRevision = "1.00";

[[nodiscard]] inline image::InquiryIdentity ReaderIdentity() {
    return IdentityOf(ReaderVendor, ReaderProduct, ReaderRevision);
}

// A reader of that identity (or of another product or revision), VID 1234 and PID 5678,
// hardware code 20 35 01; `extra` adds other keys.
[[nodiscard]] inline std::string ReaderJson(const std::string& extra = "",
                                            const std::string& product = "Card Reader",
                                            const std::string& revision = "1.00") {
    return R"({"inquiryVendor": "Kestrix", "inquiryProduct": ")" + product +
           R"(", "inquiryRevision": ")" + revision +
           R"(", "vid": "1234", "pid": "5678", "hardwareCode": "203501")" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

}  // namespace kestrix::aspi_test
