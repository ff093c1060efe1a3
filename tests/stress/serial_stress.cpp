// Kills ISP runs at random moments and checks that no serial number reaches two readers and
// that the production ledger every run records into keeps up with them.
//
// Every run is a child process that programs one simulated reader of its own (Windows XP
// pass-through or Windows ME with ASPI, with the real waits of the sequence) from one shared
// working folder, several at a time; most are killed with SIGKILL at a random moment, some fail
// after the program transfer. Each reader's flash is copied to a file the moment a program block
// is stored, as the reader would keep it. Afterwards every flash is started in a reader of its
// own and the serial number it reports is collected. Prints the counts and exits non-zero when
//   - a serial number is found in more than one reader's flash,
//   - SERIAL.TXT was ever found broken,
//   - the counter in SERIAL.TXT went backwards, or is not past every number in a flash,
//   - replacement or journal files are left after a run that was not killed,
//   - a serial number found in a reader's flash has no row in the ledger (a lost row), or the
//     ledger holds one number reserved for two units,
//   - the ledger is found damaged (PRAGMA integrity_check), or cannot be read.
//
// Usage: serial_stress [--kills N] [--parallel P] [--seed S] [--dir DIR]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "frontend/host_choice.h"
#include "image/serial_file.h"
#include "ledger/open_ledger.h"
#include "ledger/sqlite_handles.h"
#include "platform/console.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"
#include "recording/ledger_recorder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace kestrix;

constexpr std::uint32_t AreaOffset = 0x100;
constexpr std::size_t ImageSize = 4096;

struct Options {
    int kills = 200;
    int parallel = 8;
    unsigned seed = 1;
    std::optional<fs::path> dir;
};

class NullConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

enum class Road { XpPassThrough, MeAspi };
enum class Fault { None, VerifyTransferFails };

json StringAddress() {
    return {{"stringAreaOffset", AreaOffset}, {"serialFactorA", 3}, {"serialFactorB", 26}};
}

// One reader of hardware 10 26 43, which both roads accept without a driver of the tool's own.
json World(Road road, Fault fault) {
    json reader = {{"hardwareCode", "102643"}, {"stringAddress", StringAddress()}};
    json world = {{"date", "2009-07-15"}, {"realTime", true}, {"drives", {"C"}}};
    if (road == Road::XpPassThrough) {
        world["os"] = "winxp";
        reader["slots"] = {"E"};
    } else {
        world["os"] = "winme";
        world["drivers"] = {"QXDKPDRV"};
        world["aspi"] = {{"library", "present"}, {"adapters", 2}, {"status", 1}};
        reader["slots"] = {"E", "F"};
        reader["aspi"] = {{"adapter", 1}, {"targets", {0, 1}}};
    }
    if (fault == Fault::VerifyTransferFails) reader["faults"] = {{"fail", {"WriteIspBlock#2"}}};
    world["devices"] = {reader};
    return world;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The working folder: DEVICE.TXT, a kind-2 image with its string address file, SERIAL.TXT.
void PrepareWorkDir(const fs::path& work) {
    fs::create_directories(work);
    std::ofstream(work / "DEVICE.TXT")
        << "VID = \"1234\";\nString_Manufacture = \"ACME\";\nISP_ROMCODE = \"FW01.BIN\";\n"
           "FA_Inquiry_Product = \"USB Reader\";\n";
    std::vector<std::uint8_t> image(ImageSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3 + (i >> 8));
    image[0] = 2;
    image[1] = 0xFE;
    WriteBytes(work / "FW01.BIN", image);
    std::vector<std::uint8_t> words;
    for (std::uint32_t word : {AreaOffset, 3u, 26u})
        for (int b = 0; b < 4; ++b) words.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    WriteBytes(work / "FW01.adr", words);
    std::ofstream(work / "SERIAL.TXT") << "0x0 0x12 0x0";
}

// Writes the flash whole or not at all: a reader either holds an image or it does not.
void SaveFlash(const fs::path& file, std::span<const std::uint8_t> flash) {
    const fs::path temporary = fs::path(file) += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const auto* data = flash.data();
    std::size_t left = flash.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    if (left == 0) ::rename(temporary.c_str(), file.c_str());
}

// The child: one ISP run on its own reader. Exit 0 when the reader was programmed.
[[noreturn]] void RunChild(const fs::path& work, const json& world, const fs::path& flashFile) {
    sim::WorldLoadResult loaded = sim::ParseWorld(world.dump(), "stress world");
    if (!loaded.world) {
        std::cerr << "serial_stress: " << loaded.error << "\n";
        ::_exit(3);
    }
    frontend::ChosenHost machine = frontend::ChosenHost::Simulated(std::move(*loaded.world));
    machine.Simulation()->SetFlashObserver(
        0, [&flashFile](std::span<const std::uint8_t> flash) { SaveFlash(flashFile, flash); });
    NullConsole console;
    platform::WindowModel window;
    platform::Host host{
        machine.Kernel(), machine.Registry(), machine.Modules(), machine.Clock(), console,
        window,           machine.Memory()};
    auto opened = recording::OpenLedgerRecorder((work / ledger::DefaultLedgerFileName).string(),
                                                recording::RecorderSettings{.station = "stress"});
    if (!opened.Ok()) {
        std::cerr << "serial_stress: " << opened.Error().message << "\n";
        ::_exit(3);
    }
    auto system = std::make_unique<app::System>(host, work);
    system->recorder = opened.Value().get();
    system->serialLockWait.limit = std::chrono::seconds(60);
    app::UpgradeDialog dialog(*system);
    if (!dialog.OnInitDialog()) ::_exit(3);
    dialog.OnIspEna();
    dialog.OnIsp();
    ::_exit(system->app.counters.successCount == 1 ? 0 : 1);
}

struct Sample {
    bool broken = false;
    std::uint32_t cnt = 0;
};

Sample SampleSerialTxt(const fs::path& serialTxt) {
    image::SerialCounter counter;
    if (image::ReadSerialFile(serialTxt, counter) != image::SerialReadResult::Read) {
        return {.broken = true};
    }
    return {.cnt = counter.CNT};
}

// The serial number the reader reports after a replug with this flash; empty when it reports
// the one the world gave it, that is when the flash holds no serial descriptor.
std::string SerialInFlash(const std::vector<std::uint8_t>& flash) {
    std::string hex;
    for (std::uint8_t byte : flash) {
        static constexpr char Digits[] = "0123456789abcdef";
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0x0F];
    }
    json world = World(Road::XpPassThrough, Fault::None);
    world["realTime"] = false;
    world["devices"][0]["firmware"] = hex;
    world["devices"][0]["serial"] = "NONE00000000";
    sim::WorldLoadResult loaded = sim::ParseWorld(world.dump(), "flash check");
    if (!loaded.world) return "unreadable";
    sim::SimHost host(std::move(*loaded.world));
    host.Replug();
    const std::string serial = host.ReaderIdentity(0).serial;
    return serial == "NONE00000000" ? std::string() : serial;
}

// What the ledger holds after the runs.
struct LedgerCheck {
    bool broken = false;                      // integrity_check failed, or the rows unreadable
    std::string why;                          // when broken
    std::map<std::string, int> reservedRows;  // rows per number reserved (returned ones apart)
    std::set<std::string> recordedSerials;    // every number a row names
    std::size_t rows = 0;
    std::size_t unfinished = 0;
};

LedgerCheck CheckLedger(const fs::path& file) {
    LedgerCheck check;
    {
        auto api = ledger::sqlite::LoadSqlite();
        if (!api.Ok()) return {.broken = true, .why = api.Error().message};
        int code = SQLITE_OK;
        const ledger::sqlite::Database db(api.Value(), file.string(), SQLITE_OPEN_READONLY, code);
        if (code != SQLITE_OK) return {.broken = true, .why = "cannot open"};
        ledger::sqlite::Statement integrity(db, "PRAGMA integrity_check");
        if (integrity.Next() != ledger::sqlite::Step::Row || integrity.Text(0) != "ok")
            return {.broken = true, .why = "integrity_check: " + integrity.Text(0)};
    }
    auto store = ledger::OpenLedger(file.string(), {.access = ledger::LedgerAccess::Read});
    if (!store.Ok()) return {.broken = true, .why = store.Error().message};
    auto rows = store.Value()->ReadRuns({});
    if (!rows.Ok()) return {.broken = true, .why = rows.Error().message};
    for (const ledger::RunRow& row : rows.Value()) {
        ++check.rows;
        if (row.record.outcome == ledger::RunOutcome::Unfinished) ++check.unfinished;
        if (row.record.serial.empty()) continue;
        check.recordedSerials.insert(row.record.serial);
        if (row.record.serialOrigin == ledger::SerialOrigin::Reserved)
            ++check.reservedRows[row.record.serial];
    }
    return check;
}

// How long a run takes at most, to choose a moment to kill it.
std::chrono::milliseconds RunLength(Road road) {
    return road == Road::MeAspi ? std::chrono::milliseconds(3600) : std::chrono::milliseconds(400);
}

int Count(const fs::path& dir, const std::string& suffix) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("SERIAL.TXT.") && name.ends_with(suffix)) ++count;
    }
    return count;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (argument == "--kills") {
            options.kills = std::stoi(value);
        } else if (argument == "--parallel") {
            options.parallel = std::stoi(value);
        } else if (argument == "--seed") {
            options.seed = static_cast<unsigned>(std::stoul(value));
        } else if (argument == "--dir") {
            options.dir = value;
        } else {
            return std::nullopt;
        }
    }
    if (options.kills < 1 || options.parallel < 1) return std::nullopt;
    return options;
}

struct Running {
    pid_t pid;
    std::chrono::steady_clock::time_point killAt;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: serial_stress [--kills N] [--parallel P] [--seed S] [--dir DIR]\n";
        return 2;
    }
    const fs::path root =
        options->dir
            ? *options->dir
            : fs::temp_directory_path() / ("kestrix-serial-stress-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path work = root / "work";
    const fs::path flashes = root / "flash";
    PrepareWorkDir(work);
    fs::create_directories(flashes);
    const fs::path serialTxt = work / "SERIAL.TXT";

    std::mt19937 random(options->seed);
    int kills = 0;
    int runs = 0;
    int programmed = 0;
    int failed = 0;
    int brokenSamples = 0;
    int backwards = 0;
    std::uint32_t lastCnt = 0;
    std::vector<Running> running;

    const auto sample = [&] {
        const Sample now = SampleSerialTxt(serialTxt);
        if (now.broken) {
            ++brokenSamples;
            return;
        }
        if (now.cnt < lastCnt) ++backwards;
        lastCnt = now.cnt;
    };
    const auto reap = [&](pid_t pid, int status) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++kills;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++programmed;
        } else {
            ++failed;
        }
        std::erase_if(running, [pid](const Running& r) { return r.pid == pid; });
    };
    const auto spawn = [&](bool mayKill) {
        const Road road = random() % 2 == 0 ? Road::XpPassThrough : Road::MeAspi;
        const Fault fault = random() % 8 == 0 ? Fault::VerifyTransferFails : Fault::None;
        const fs::path flashFile = flashes / ("reader" + std::to_string(runs) + ".bin");
        const json world = World(road, fault);
        const auto length = RunLength(road);
        const auto killAfter = std::chrono::milliseconds(
            random() % static_cast<unsigned>(length.count() + length.count() / 4));
        ++runs;
        std::cout.flush();
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("fork");
            std::exit(3);
        }
        if (child == 0) RunChild(work, world, flashFile);
        running.push_back({child, mayKill ? std::chrono::steady_clock::now() + killAfter
                                          : std::chrono::steady_clock::time_point::max()});
    };

    while (kills < options->kills || !running.empty()) {
        while (kills < options->kills && static_cast<int>(running.size()) < options->parallel) {
            spawn(true);
        }
        const auto now = std::chrono::steady_clock::now();
        for (const Running& r : std::vector<Running>(running)) {
            if (now >= r.killAt) ::kill(r.pid, SIGKILL);
        }
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(-1, &status, WNOHANG)) > 0) reap(done, status);
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The next run, never killed, cleans up after the killed ones.
    spawn(false);
    int status = 0;
    const pid_t last = ::waitpid(running.front().pid, &status, 0);
    reap(last, status);
    sample();
    const int staleReplacements = Count(work, ".new");
    const int journals = Count(work, ".journal");

    std::map<std::string, int> readersBySerial;
    int flashed = 0;
    int withoutSerial = 0;  // a flash whose serial could not be read would hide a duplicate
    for (const auto& entry : fs::directory_iterator(flashes)) {
        if (entry.path().extension() != ".bin") continue;
        ++flashed;
        const std::string serial = SerialInFlash(ReadBytes(entry.path()));
        if (serial.size() != 12) {
            ++withoutSerial;
            continue;
        }
        ++readersBySerial[serial];
    }
    int duplicates = 0;
    std::uint32_t highestInFlash = 0;
    for (const auto& [serial, readers] : readersBySerial) {
        if (readers > 1) {
            ++duplicates;
            std::cout << "  serial " << serial << " in " << readers << " readers\n";
        }
        highestInFlash = std::max(
            highestInFlash, static_cast<std::uint32_t>(std::stoul(serial.substr(8), nullptr, 16)));
    }
    const LedgerCheck ledgerCheck = CheckLedger(work / ledger::DefaultLedgerFileName);
    int lostRows = 0;
    for (const auto& [serial, readers] : readersBySerial) {
        if (!ledgerCheck.recordedSerials.contains(serial)) {
            ++lostRows;
            std::cout << "  serial " << serial << " in a flash has no ledger row\n";
        }
    }
    int reservedTwice = 0;
    for (const auto& [serial, rows] : ledgerCheck.reservedRows) {
        if (rows > 1) {
            ++reservedTwice;
            std::cout << "  serial " << serial << " reserved in " << rows << " ledger rows\n";
        }
    }
    if (ledgerCheck.broken) std::cout << "  the ledger: " << ledgerCheck.why << "\n";
    const Sample final = SampleSerialTxt(serialTxt);
    const bool counterPastFlash = !final.broken && (flashed == 0 || final.cnt > highestInFlash);

    std::cout << "runs: " << runs << ", killed: " << kills << ", programmed: " << programmed
              << ", failed: " << failed << ", readers with an image: " << flashed << "\n"
              << "distinct serials in flash: " << readersBySerial.size()
              << ", flashes without a readable serial: " << withoutSerial << "\n"
              << "serials in more than one reader's flash: " << duplicates << "\n"
              << "broken SERIAL.TXT samples: " << brokenSamples << "\n"
              << "stale .new files after the next run: " << staleReplacements << "\n"
              << "journals left after the next run: " << journals << "\n"
              << "counter went backwards: " << backwards << "\n"
              << "ledger rows: " << ledgerCheck.rows << " (unfinished: " << ledgerCheck.unfinished
              << ")\n"
              << "duplicates (a number reserved in two ledger rows): " << reservedTwice << "\n"
              << "lost rows (a number in a flash without its ledger row): " << lostRows << "\n"
              << "broken databases: " << (ledgerCheck.broken ? 1 : 0) << "\n"
              << "final counter 0x" << std::hex << final.cnt << ", highest in a flash 0x"
              << highestInFlash << std::dec << (counterPastFlash ? "" : " (NOT PAST IT)") << "\n";
    const bool sound = duplicates == 0 && withoutSerial == 0 && brokenSamples == 0 &&
                       staleReplacements == 0 && journals == 0 && backwards == 0 &&
                       counterPastFlash && reservedTwice == 0 && lostRows == 0 &&
                       !ledgerCheck.broken;
    if (sound && !options->dir) fs::remove_all(root);
    return sound ? 0 : 1;
}
