/*
 * Starts the command-line tool. A first argument of batch sends the remaining arguments to the
 * batch runner, which gets terminal output only when standard output is a terminal; any other
 * arguments go whole to the general runner.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch/batch_cli.h"
#include "cli/cli_runner.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "batch") {
        const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        const auto output = ::isatty(STDOUT_FILENO) ? kestrix::batch::OutputKind::Terminal
                                                    : kestrix::batch::OutputKind::Plain;
        return kestrix::batch::RunBatchCli(rest, std::cout, std::cerr, output);
    }
    return kestrix::cli::RunCli(arguments, std::cout, std::cerr);
}
