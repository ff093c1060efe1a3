/*
 * Hands the arguments after the program name to the image tool and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "image_tool/image_tool_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kestrix::image_tool::RunImageTool(arguments, std::cout, std::cerr);
}
