/*
 * Lists the path options of a session, each tagged with the role it will play, so that all of them
 * can be checked before any work starts.
 */
#include "cli/option_paths.h"

namespace kestrix::cli {

std::vector<core::PathOption> SessionPathOptions(
    const std::optional<std::filesystem::path>& worldFile, const std::filesystem::path& workDir,
    const std::optional<std::filesystem::path>& stateFile,
    const std::optional<std::filesystem::path>& traceFile) {
    std::vector<core::PathOption> paths;
    // Absent optional paths are left out, but the work folder is always listed, so a run without
    // --world, --state or --trace gives one entry.
    if (worldFile) paths.push_back({"--world", *worldFile, core::PathRole::InputFile});
    paths.push_back({"--workdir", workDir, core::PathRole::Folder});
    if (stateFile) paths.push_back({"--state", *stateFile, core::PathRole::OutputFile});
    if (traceFile) paths.push_back({"--trace", *traceFile, core::PathRole::OutputFile});
    return paths;
}

std::vector<core::PathOption> PathOptionsOf(const CliOptions& options) {
    return SessionPathOptions(options.worldFile, options.workDir, options.stateFile,
                              options.traceFile);
}

}  // namespace kestrix::cli
