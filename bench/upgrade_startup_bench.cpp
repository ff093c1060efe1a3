#ifdef KESTRIX_UPGRADE_PATH
// Start-up of the desktop tool to its main dialog: `kestrix-upgrade --screenshot DIR` on the
// demo working files with the offscreen platform (start, UserISPInfo, GetInfo, the dialog
// shown and drawn once, then the end), spawned and waited for. Next to it in the same run,
// the same start of a reference build named by KESTRIX_UPGRADE_REFERENCE (for instance the
// tool built from the commit before a change); without it that row is skipped.
// Target: no slower than the reference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_copy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of the demo working files and a folder for the picture, made once.
const fs::path& Workdir() {
    static const kestrix::bench::DemoCopy copy("kestrix-upgrade-startup-bench-");
    static const bool shots = fs::create_directory(copy.Path() / "shots");
    (void)shots;
    return copy.Path();
}

// The environment of the tool: ours with the offscreen platform.
std::vector<char*> OffscreenEnvironment(std::vector<std::string>& storage) {
    storage.clear();
    for (char** entry = environ; *entry; ++entry) {
        if (std::string(*entry).starts_with("QT_QPA_PLATFORM=")) continue;
        storage.emplace_back(*entry);
    }
    storage.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> pointers;
    for (std::string& entry : storage) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool RunOnce(const std::string& tool) {
    const fs::path& dir = Workdir();
    std::vector<std::string> args = {tool, "--screenshot", (dir / "shots").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> storage;
    std::vector<char*> env = OffscreenEnvironment(storage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Spawn(benchmark::State& state, const std::string& tool) {
    for (auto _ : state) {
        if (!RunOnce(tool)) {
            state.SkipWithError(("did not run: " + tool).c_str());
            break;
        }
    }
}

void BM_UpgradeStartup_Reference(benchmark::State& state) {
    const char* reference = std::getenv("KESTRIX_UPGRADE_REFERENCE");
    if (!reference || !*reference) {
        state.SkipWithError("KESTRIX_UPGRADE_REFERENCE names no reference kestrix-upgrade");
        return;
    }
    Spawn(state, reference);
}
BENCHMARK(BM_UpgradeStartup_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpgradeStartup_MainDialog(benchmark::State& state) {
    Spawn(state, KESTRIX_UPGRADE_PATH);
}
BENCHMARK(BM_UpgradeStartup_MainDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif  // KESTRIX_UPGRADE_PATH
