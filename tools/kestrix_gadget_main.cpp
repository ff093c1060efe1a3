/*
 * Parses the gadget tool's options. On help it prints the usage and exits 0; on bad options it
 * prints the error and usage and exits 2; otherwise it returns the runner's result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "gadget/gadget_options.h"
#include "gadget/gadget_runner.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = kestrix::gadget::ParseGadgetOptions(arguments);
    if (parsed.help) {
        std::cout << kestrix::gadget::GadgetUsage;
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "kestrix-gadget: " << parsed.error << "\n" << kestrix::gadget::GadgetUsage;
        return 2;
    }
    return kestrix::gadget::RunGadget(*parsed.options, std::cerr);
}
