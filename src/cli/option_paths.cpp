#include "cli/option_paths.h"

namespace kestrix::cli {

std::vector<core::PathOption> PathOptionsOf(const CliOptions& options) {
    std::vector<core::PathOption> paths;
    if (options.worldFile)
        paths.push_back({"--world", *options.worldFile, core::PathRole::InputFile});
    paths.push_back({"--workdir", options.workDir, core::PathRole::Folder});
    if (options.stateFile)
        paths.push_back({"--state", *options.stateFile, core::PathRole::OutputFile});
    if (options.traceFile)
        paths.push_back({"--trace", *options.traceFile, core::PathRole::OutputFile});
    return paths;
}

}  // namespace kestrix::cli
