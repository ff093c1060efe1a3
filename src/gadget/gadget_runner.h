#pragma once

#include <ostream>

#include "gadget/gadget_options.h"

// kestrix-gadget: loads the reader, sets up the function (and the gadget with --configfs),
// serves the host until SIGTERM or SIGINT, keeps the flash and takes everything down.
namespace kestrix::gadget {

// 0 after a stop by signal, 1 when the device could not run, 2 for bad arguments or files.
[[nodiscard]] int RunGadget(const GadgetOptions& options, std::ostream& log);

}  // namespace kestrix::gadget
