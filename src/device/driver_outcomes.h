#pragma once

#include "core/app_state.h"

namespace kestrix::device {

// How opening a row's driver ended (the port drivers, the self driver's probe and opening).
enum class DriverOpening {
    Opened,
    NotOpened,  // the driver could not be opened, or the row has no driver
};

// How a discovery routine on the emptied device table ended.
enum class DiscoveryOutcome {
    Succeeded,
    // Nothing found (drive letters, ASPI), the ASPI library or its support missing, or a
    // device that answered no information read (port driver B, ASPI).
    Failed,
    // Port driver A: a counted device answered neither a block read nor its revision.
    DeviceUnanswered,
};

// What the dialog keeps of an opening or a discovery as the last driver status.
[[nodiscard]] constexpr core::DriverStatus StatusOf(DriverOpening opening) {
    return opening == DriverOpening::Opened ? core::DriverStatus::Success
                                            : core::DriverStatus::Failure;
}

[[nodiscard]] constexpr core::DriverStatus StatusOf(DiscoveryOutcome outcome) {
    switch (outcome) {
        case DiscoveryOutcome::Succeeded:
            return core::DriverStatus::Success;
        case DiscoveryOutcome::Failed:
            return core::DriverStatus::Failure;
        case DiscoveryOutcome::DeviceUnanswered:
            return core::DriverStatus::DeviceUnanswered;
    }
    return core::DriverStatus::Failure;
}

}  // namespace kestrix::device
