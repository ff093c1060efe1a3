/*
 * Runs the ledger tool on the arguments after the program name and turns its result into the
 * process exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "ledger_tool/ledger_tool_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return static_cast<int>(kestrix::ledger_tool::RunLedgerTool(arguments, std::cout, std::cerr));
}
