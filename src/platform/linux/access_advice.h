#pragma once

#include <string>

#include "platform/linux/sg_nodes.h"

// What the Linux host tells a person on standard error when a reader's node refuses it:
// which node, why, and what to do about it.
namespace kestrix::linux_host {

// The udev rule the packages install and the group it gives access to the nodes.
inline constexpr const char* UdevRuleName = "60-kestrix-readers.rules";
inline constexpr const char* AccessGroup = "plugdev";

enum class NodeProblem {
    OpenDenied,     // EACCES or EPERM opening the node: no read and write access
    CommandDenied,  // EACCES or EPERM from SG_IO: vendor commands need CAP_SYS_RAWIO
    Busy,           // EBUSY: another process holds the node
    Missing,        // the node does not exist (anymore)
    OpenFailed,     // any other errno opening it
    CommandFailed,  // any other failure of the transport
};

// Several lines, each ending in a line feed; the first names the node, the front end puts its
// own name before it. `detail` is the system's own words for it (strerror, or the status the
// driver reported).
[[nodiscard]] std::string AccessAdvice(NodeProblem problem, const SgNode& node,
                                       const std::string& detail);

}  // namespace kestrix::linux_host
