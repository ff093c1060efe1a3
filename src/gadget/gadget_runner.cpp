/*
 * Runs the gadget from parsed options. It checks the named files, loads the reader from its own
 * file or from a world's device list, puts in any loaded flash, builds the logical units, and with
 * --configfs builds the gadget before it opens FunctionFS. Two threads then serve the host. The
 * bulk thread drives BotDevice one command at a time and keeps the flash after each command it
 * serves. The control thread reads endpoint 0 events, answers setup requests, and hands a reset
 * request to the bulk thread. Coordination's stop and reset state is shared by all three threads;
 * the main thread waits for SIGTERM or SIGINT and then tears everything down in order.
 */
#include "gadget/gadget_runner.h"

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/input_files.h"
#include "gadget/bot_device.h"
#include "gadget/configfs_gadget.h"
#include "gadget/flash_files.h"
#include "gadget/flash_keeper.h"
#include "gadget/functionfs.h"
#include "gadget/line_log.h"
#include "gadget/reader_units.h"
#include "gadget/thread_coordination.h"
#include "platform/sim/world/world.h"
#include "reader/hex_text.h"
#include "reader/reader_json.h"

namespace kestrix::gadget {

namespace {

constexpr const char* ConfigfsRoot = "/sys/kernel/config";

std::string CdbText(std::span<const std::uint8_t> cdb) {
    return reader::FormatHexBytes(cdb);
}

// "?" covers a status value outside the three named ones.
const char* StatusText(CommandStatus status) {
    switch (status) {
        case CommandStatus::Passed:
            return "passed";
        case CommandStatus::Failed:
            return "failed";
        case CommandStatus::PhaseError:
            return "phase error";
    }
    return "?";
}

// ParseGadgetOptions lets through exactly one of readerFile and worldFile, so worldFile is present
// whenever readerFile is not. A world with 2 readers and --index 2 gives "has 2 reader(s); there
// is no reader 2".
std::optional<reader::Reader> LoadReader(const GadgetOptions& options, LineLog& log) {
    if (options.readerFile) {
        reader::ReaderLoadResult loaded = reader::LoadReaderFile(*options.readerFile);
        if (!loaded.reader) log.Write(loaded.error);
        return std::move(loaded.reader);
    }
    sim::WorldLoadResult loaded = sim::LoadWorldFile(*options.worldFile);
    if (!loaded.world) {
        log.Write(loaded.error);
        return std::nullopt;
    }
    if (options.worldIndex >= loaded.world->devices.size()) {
        log.Write(options.worldFile->string() + " has " +
                  std::to_string(loaded.world->devices.size()) + " reader(s); there is no reader " +
                  std::to_string(options.worldIndex));
        return std::nullopt;
    }
    return std::move(loaded.world->devices[options.worldIndex]);
}

GadgetIdentity IdentityOf(const reader::Reader& reader) {
    GadgetIdentity identity;
    identity.vid = reader.vid;
    identity.pid = reader.pid;
    // The two revision bytes give the high and low byte: {0x01, 0x23} becomes 0x0123.
    identity.bcdDevice =
        static_cast<std::uint16_t>(reader.firmwareRevision[0] << 8 | reader.firmwareRevision[1]);
    identity.manufacturer = reader.manufacturer;
    identity.product = reader.product;
    identity.serial = reader.serial;
    return identity;
}

void ServeBulk(BotDevice& device, ReaderUnits& units, Coordination& coordination,
               FlashKeeper& flash, bool verbose, LineLog& log) {
    // Counts the rejections already written, so after each command only the entries added since
    // then are logged.
    std::size_t refusalsLogged = 0;
    while (!coordination.Stopping()) {
        const ServeResult result = device.ServeNext();
        switch (result) {
            case ServeResult::Served: {
                const CommandRecord& record = device.LastCommand();
                if (verbose)
                    log.Write("LUN " + std::to_string(record.wrapper.lun) + " " +
                              CdbText(record.wrapper.Cdb()) + " length " +
                              std::to_string(record.wrapper.transferLength) + ": " +
                              StatusText(record.status) + ", residue " +
                              std::to_string(record.residue));
                // What the firmware refused, and why.
                for (; verbose && refusalsLogged < units.Rejections().size(); ++refusalsLogged)
                    log.Write("  refused: " + units.Rejections()[refusalsLogged]);
                // Called after every served command, with the model as that command left it.
                flash.Keep(units.Model());
                break;
            }
            case ServeResult::WaitingForReset:
                // A WaitingForReset without a wrapper problem is not logged.
                if (device.LastCommand().problem != CbwProblem::None) {
                    log.Write(std::string("a command block wrapper ") +
                              CbwProblemText(device.LastCommand().problem) +
                              "; both bulk endpoints halted until the host resets the device");
                }
                coordination.WaitForReset();
                // The wait may end without a pending reset; in that case the loop condition checks
                // Stopping again instead of resetting.
                if (coordination.ResetPending()) {
                    device.Reset();
                    coordination.ResetDone();
                }
                break;
            case ServeResult::Reset:
                // The device is reset before ResetDone, so Coordination is told the reset is over
                // only once the device's state has been cleared.
                device.Reset();
                coordination.ResetDone();
                if (verbose) log.Write("reset");
                break;
            case ServeResult::Gone:
                if (coordination.Stopping()) return;
                // The host let go of the device; it starts afresh when it comes back.
                device.Reset();
                // Without this pause the loop would spin at full speed on ServeNext while the host
                // is away.
                std::this_thread::sleep_for(KickInterval);
                break;
        }
    }
}

void ServeControl(FunctionFsDevice& ffs, BotDevice& device, Coordination& coordination,
                  pthread_t bulkThread, bool verbose, LineLog& log) {
    // Read once before the loop; every answer to a class request uses it.
    const std::uint8_t maxLun = device.MaxLun();
    std::vector<FfsEvent> events;
    while (!coordination.Stopping()) {
        const auto status = ffs.ReadEvents(events);
        // An interrupted read is simply retried; a stop is caught by the loop condition.
        if (status == FunctionFsDevice::ReadStatus::Interrupted) continue;
        if (status == FunctionFsDevice::ReadStatus::Failed) {
            log.Write("endpoint 0 failed; stopping");
            // A failure here ends the whole program: the main thread's wait loop sees Stopping and
            // takes down both threads.
            coordination.RequestStop();
            return;
        }
        for (const FfsEvent& event : events) {
            if (event.type != static_cast<std::uint8_t>(FfsEventType::Setup)) {
                if (verbose) log.Write(FfsEventName(event.type));
                continue;
            }
            const ControlAnswer answer = AnswerControlRequest(event.setup, maxLun);
            // The reset goes to the bulk thread, using its handle, before the answer is written,
            // so the answer follows the reset.
            if (answer.action == ControlAction::ResetDevice) coordination.ResetAndWait(bulkThread);
            if (verbose)
                log.Write("control request " +
                          reader::FormatHexBytes(std::array<std::uint8_t, 2>{
                              event.setup.requestType, event.setup.request}) +
                          (answer.reply == ControlReply::Stall ? ": stalled" : ""));
            // A refused answer is only logged, and only with --verbose; the next event is read as
            // usual.
            if (!ffs.Answer(event.setup, answer) && verbose)
                log.Write("the answer to a control request was not taken");
        }
    }
}

// The files the options name, looked at before anything is set up: a pipe or a device given
// as the reader would block the start or never end it.
std::vector<core::PathOption> PathOptionsOf(const GadgetOptions& options) {
    // --save-flash is checked as a file to write, and the other options as files to read.
    std::vector<core::PathOption> paths;
    if (options.readerFile)
        paths.push_back({"--reader", *options.readerFile, core::PathRole::InputFile});
    if (options.worldFile)
        paths.push_back({"--world", *options.worldFile, core::PathRole::InputFile});
    if (options.loadFlash)
        paths.push_back({"--load-flash", *options.loadFlash, core::PathRole::InputFile});
    if (options.saveFlash)
        paths.push_back({"--save-flash", *options.saveFlash, core::PathRole::OutputFile});
    return paths;
}

}  // namespace

int RunGadget(const GadgetOptions& options, std::ostream& stream) {
    LineLog log(stream);
    // Checked before anything is loaded or set up, so a bad path returns 2 with nothing to undo.
    if (const auto problem = core::FirstPathProblem(PathOptionsOf(options))) {
        log.Write(*problem);
        return 2;
    }
    std::optional<reader::Reader> reader = LoadReader(options, log);
    if (!reader) return 2;
    if (options.loadFlash) {
        FlashLoadResult flash = LoadFlash(*options.loadFlash);
        if (!flash.contents) {
            log.Write(flash.error);
            return 2;
        }
        reader->firmware = std::move(flash.contents->firmware);
        // The .ms firmware is replaced only when the flash had one; otherwise the reader's
        // configured msFirmware stays.
        if (flash.contents->msFirmware) reader->msFirmware = std::move(*flash.contents->msFirmware);
    }
    ReaderUnits::MakeResult made = ReaderUnits::Make(
        std::move(*reader), options.loadFlash ? PowerOn::FromFlash : PowerOn::Configured);
    if (!made.units) {
        log.Write(made.error);
        return 2;
    }
    ReaderUnits& units = *made.units;
    // Taken from the model after power-on rather than from the loaded entry, and used for the
    // gadget's VID, PID, strings and log line.
    const reader::Reader& identity = units.Model().Identity();

    // SIGUSR1 only wakes blocking calls; SIGTERM and SIGINT are taken by sigwait below.
    InstallKick();
    // Blocked before any thread starts, so both threads inherit the mask and these signals wait
    // for the main thread's sigtimedwait instead of ending the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<ConfigfsGadget> gadget;
    // Built before FunctionFS is opened, because the gadget mounts the FunctionFS instance at
    // ffsDir.
    if (options.setup == Setup::Configfs) {
        ConfigfsGadget::MakeResult built = ConfigfsGadget::Make(
            ConfigfsRoot, options.gadgetName, IdentityOf(identity), options.ffsDir);
        if (!built.gadget) {
            log.Write(built.error);
            return 1;
        }
        gadget = std::move(built.gadget);
    }

    Coordination coordination;
    FunctionFsDevice::OpenResult opened =
        FunctionFsDevice::Open(options.ffsDir, identity.product, [&coordination] {
            // A stop wins over a pending reset. Done tells the transfer to keep waiting.
            if (coordination.Stopping()) return PipeStatus::Gone;
            if (coordination.ResetPending()) return PipeStatus::Reset;
            return PipeStatus::Done;
        });
    if (!opened.device) {
        log.Write(opened.error);
        return 1;
    }
    FunctionFsDevice& ffs = *opened.device;
    BotDevice device(units, ffs.Pipes());
    FlashKeeper flash(options.saveFlash, log);
    // Kept once before serving, so --save-flash has the starting flash even if no command arrives.
    flash.Keep(units.Model());

    // Each flag is set when its thread's function returns and is handed to StopThread at shutdown.
    std::atomic<bool> bulkEnded{false};
    std::atomic<bool> controlEnded{false};
    std::thread bulk([&] {
        ServeBulk(device, units, coordination, flash, options.verbose, log);
        bulkEnded = true;
    });
    // Taken before the control thread starts, because that thread needs it to pass resets on.
    const pthread_t bulkThread = bulk.native_handle();
    std::thread control([&] {
        ServeControl(ffs, device, coordination, bulkThread, options.verbose, log);
        controlEnded = true;
    });

    int exitCode = 0;
    // Bound only once both threads are serving. A bind error stops the program with exit code 1,
    // but the log line and shutdown below still run.
    if (gadget) {
        if (const std::string error = gadget->Bind(options.udc); !error.empty()) {
            log.Write(error);
            coordination.RequestStop();
            exitCode = 1;
        }
    }
    log.Write("serving \"" + identity.product + "\" (" + std::to_string(units.Count()) +
              " logical unit" + (units.Count() == 1 ? "" : "s") + ", serial " + identity.serial +
              ")" + (gadget && !gadget->BoundUdc().empty() ? " on " + gadget->BoundUdc() : ""));

    // The 100 ms timeout lets this loop also notice a stop asked for by another thread or by a
    // failed bind; a result above 0 is a caught signal number.
    while (!coordination.Stopping()) {
        const timespec wait{0, 100 * 1000 * 1000};
        if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) coordination.RequestStop();
    }
    // Both threads stop before the last Keep, so nothing changes the model while it is saved.
    StopThread(bulk, bulkEnded);
    StopThread(control, controlEnded);
    flash.Keep(units.Model());
    // Unbind, close the function's files, then take the gadget down: the FunctionFS mount
    // cannot go while its files are open.
    if (gadget) gadget->Unbind();
    // Destroying the FunctionFsDevice closes ep0 and both bulk endpoint files before the gadget is
    // taken down.
    opened.device.reset();
    gadget.reset();
    log.Write("stopped");
    return exitCode;
}

}  // namespace kestrix::gadget
