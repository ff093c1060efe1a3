/*
 * Builds the message for each kind of node problem. It names the node by device path, USB bus path
 * and logical unit, and adds the system's detail. Only the two access denials carry concrete steps
 * to take.
 */
#include "platform/linux/access_advice.h"

namespace kestrix::linux_host {

namespace {

std::string NodeName(const SgNode& node) {
    // Example: "/dev/sg2 (USB 2-1, logical unit 0)".
    return node.devicePath.string() + " (USB " + node.usbPath + ", logical unit " +
           std::to_string(node.lun) + ")";
}

}  // namespace

std::string AccessAdvice(NodeProblem problem, const SgNode& node, const std::string& detail) {
    const std::string name = NodeName(node);
    switch (problem) {
        case NodeProblem::OpenDenied:
            return "cannot open " + name + ": " + detail + ".\n" +
                   "  The reader is reached through this node, which needs read and write "
                   "access.\n"
                   "  Install the udev rule " +
                   UdevRuleName + " (it gives the group " + AccessGroup +
                   " that access),\n"
                   "  add yourself to " +
                   AccessGroup + ", log in again and plug the reader in again; or run with sudo.\n";
        case NodeProblem::CommandDenied:
            // Opening can succeed while SG_IO still refuses, so this text points at the capability
            // rather than the udev rule.
            return name + " refused a vendor command: " + detail + ".\n" +
                   "  The kernel lets vendor commands through only for a process with the\n"
                   "  CAP_SYS_RAWIO capability; access to the node alone is not enough.\n"
                   "  Run with sudo, or give the program the capability once:\n"
                   "  sudo setcap cap_sys_rawio+ep \"$(command -v kestrix-cli)\"\n";
        case NodeProblem::Busy:
            return name + " is held by another process (" + detail +
                   "); it is left alone.\n"
                   "  Close the program that uses the reader and try again.\n";
        case NodeProblem::Missing:
            return name + " does not exist: " + detail +
                   ".\n  The reader may have been unplugged.\n";
        case NodeProblem::OpenFailed:
            // The remaining kinds have no known remedy and carry only the system's detail.
            return "cannot open " + name + ": " + detail + ".\n";
        case NodeProblem::CommandFailed:
            return "a command to " + name + " failed: " + detail + ".\n";
    }
    // Reached only for a value outside the listed enumerators; the caller then gets an empty text.
    return {};
}

}  // namespace kestrix::linux_host
