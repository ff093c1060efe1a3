// WNASPI32.DLL for the tests under wine: an ASPI manager whose adapters and targets are the
// simulated readers of the world file named by the environment variable KESTRIX_ASPI_WORLD.
// It answers execute-SCSI request blocks through the simulated machine, which finishes them
// on its own thread and calls the caller's post routine from there. With KESTRIX_ASPI_STATE
// set, the readers' state (mode, flash and its digest, command counts) is written to that file
// after every finished request, as kestrix-cli --state writes it for a simulated run.
//
// The entry points carry no context, so the machine lives in the library for the process's
// lifetime (the library pins itself in memory); it is never torn down, as a library unloaded at
// process exit cannot wait for a thread.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "cli/simulation_state.h"
#include "core/byte_order.h"
#include "platform/aspi_layout.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"

namespace {

namespace layout = kestrix::platform::aspi;
using PostRoutine = void(__cdecl*)(void* requestBlock);

// Status and support word when no world could be had: no adapters.
constexpr std::uint32_t NoAdapters = 0x0000E800u;

struct Library {
    std::unique_ptr<kestrix::sim::SimHost> host;
    kestrix::platform::ProcAddress supportInfo = 0;
    kestrix::platform::ProcAddress sendCommand = 0;
    std::string stateFile;
    std::mutex stateMutex;
};

// The simulated machine, made at the first call; null without a readable world.
Library* TheLibrary() {
    static Library* const library = [] {
        auto* made = new Library;
        // The readers are devices: they keep their state when the program gives the library
        // back and loads it again, so the library stays loaded once it has a machine.
        HMODULE self = nullptr;
        static_cast<void>(::GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
            reinterpret_cast<LPCSTR>(&TheLibrary), &self));
        const char* worldFile = std::getenv("KESTRIX_ASPI_WORLD");
        if (worldFile == nullptr) return made;
        kestrix::sim::WorldLoadResult loaded = kestrix::sim::LoadWorldFile(worldFile);
        if (!loaded.world) return made;
        // Requests finish on the machine's own thread as they come: the caller's Sleep is the
        // system's, which the simulated machine never sees.
        if (loaded.world->aspi) loaded.world->aspi->freeRunning = true;
        made->host = std::make_unique<kestrix::sim::SimHost>(std::move(*loaded.world));
        const kestrix::platform::ModuleHandle module = made->host->LoadLibraryA("WNASPI32.DLL");
        made->supportInfo = made->host->GetProcAddress(module, "GetASPI32SupportInfo");
        made->sendCommand = made->host->GetProcAddress(module, "SendASPI32Command");
        if (const char* state = std::getenv("KESTRIX_ASPI_STATE")) made->stateFile = state;
        return made;
    }();
    return library;
}

void WriteState(Library& library) {
    if (library.stateFile.empty()) return;
    std::lock_guard lock(library.stateMutex);
    std::ofstream(library.stateFile, std::ios::binary | std::ios::trunc)
        << kestrix::cli::SimulationToJson(*library.host).dump(2) << "\n";
}

// One request on its way through the simulated machine: a copy of the caller's block whose
// buffer address is the pinned buffer's token.
struct Job {
    std::array<std::uint8_t, layout::RequestBlockSize> block{};
    std::uint8_t* callerBlock = nullptr;
    std::uint32_t token = 0;
    bool pinned = false;
};

}  // namespace

extern "C" {

DWORD __cdecl GetASPI32SupportInfo() {
    Library& library = *TheLibrary();
    if (!library.host || library.supportInfo == 0) return NoAdapters;
    return library.host->CallGetAspi32SupportInfo(library.supportInfo);
}

DWORD __cdecl SendASPI32Command(void* requestBlock) {
    Library& library = *TheLibrary();
    auto* callerBlock = static_cast<std::uint8_t*>(requestBlock);
    if (callerBlock == nullptr) return layout::StatusInvalidCommand;
    if (!library.host || library.sendCommand == 0) {
        callerBlock[layout::StatusOffset] = layout::StatusInvalidAdapter;
        return layout::StatusInvalidAdapter;
    }
    auto job = std::make_shared<Job>();
    std::copy_n(callerBlock, job->block.size(), job->block.begin());
    job->callerBlock = callerBlock;
    const std::uint32_t length = kestrix::core::GetLe32(job->block, layout::BufferLengthOffset);
    const std::uint32_t address = kestrix::core::GetLe32(job->block, layout::BufferAddressOffset);
    if (length > 0 && address != 0) {
        auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
        job->token = library.host->Memory().Pin({data, length});
        job->pinned = true;
        kestrix::core::PutLe32(job->block, layout::BufferAddressOffset, job->token);
    }
    const bool posting = (job->block[layout::FlagsOffset] & layout::FlagPosting) != 0;
    const auto post = reinterpret_cast<PostRoutine>(
        static_cast<std::uintptr_t>(kestrix::core::GetLe32(job->block, layout::PostRoutineOffset)));

    const auto finish = [&library, job, posting, post](std::span<std::uint8_t> block) {
        if (job->pinned) library.host->Memory().Unpin(job->token);
        // What ASPI writes: the adapter and target status, the sense area, the status last.
        std::uint8_t* caller = job->callerBlock;
        caller[layout::AdapterStatusOffset] = block[layout::AdapterStatusOffset];
        caller[layout::TargetStatusOffset] = block[layout::TargetStatusOffset];
        std::copy(block.begin() + layout::SenseAreaOffset, block.end(),
                  caller + layout::SenseAreaOffset);
        WriteState(library);
        caller[layout::StatusOffset] = block[layout::StatusOffset];
        if (posting && post != nullptr) post(caller);
    };
    // Pending from now on; the simulated machine may finish the block before the call returns.
    callerBlock[layout::StatusOffset] = layout::StatusPending;
    const std::uint32_t status =
        library.host->CallSendAspi32Command(library.sendCommand, job->block, finish);
    if (status != layout::StatusPending) {
        // Refused at once: no post routine follows.
        if (job->pinned) library.host->Memory().Unpin(job->token);
        callerBlock[layout::StatusOffset] = static_cast<std::uint8_t>(status);
    }
    return status;
}

}  // extern "C"
