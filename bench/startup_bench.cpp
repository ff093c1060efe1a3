// Start-up: `kestrix-cli getinfo close` on the demo working files (the built-in demo world:
// start, one GetInfo, Close) next to /bin/true, each spawned and waited for in the same run.
// Target: the tool within twice the cost of a program that does nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_copy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of the demo working files, made once, in which the tool runs.
const fs::path& DemoWorkdir() {
    static const kestrix::bench::DemoCopy copy("kestrix-startup-bench-");
    return copy.Path();
}

// Spawns `argv` in `dir` with its output discarded; false when it did not exit with 0.
bool RunOnce(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Spawn(benchmark::State& state, const std::vector<std::string>& args) {
    const fs::path& dir = DemoWorkdir();
    for (auto _ : state) {
        if (!RunOnce(args, dir)) {
            state.SkipWithError(("did not run: " + args[0]).c_str());
            break;
        }
    }
}

void BM_Startup_BinTrue(benchmark::State& state) {
    Spawn(state, {"/bin/true"});
}
BENCHMARK(BM_Startup_BinTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Startup_GetInfoClose(benchmark::State& state) {
    Spawn(state, {KESTRIX_CLI_PATH, "getinfo", "close"});
}
BENCHMARK(BM_Startup_GetInfoClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
