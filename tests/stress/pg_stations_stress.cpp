// Several stations on one PostgreSQL ledger, killed at random moments, with one server restart
// in the middle: no serial number in two readers, no number in a reader without its ledger row,
// the shared counter never moving backwards, and what a reservation costs each unit.
//
// A private server is started on 127.0.0.1 (tests/postgres/pg_server.sh, fsync on). Each station
// is a child process with one thread per simulated reader; each reader reserves its unit's number
// through the ledger (one transaction with the unit's row), writes it to its flash (a file, one
// line per unit that reached it), spends the programming time and records the end. The parent
// kills stations with SIGKILL at random moments and starts them again (they go on from their
// readers' flashes), restarts the server once (pg_ctl restart -m fast) half-way, and watches the
// counter. It prints the counts and exits non-zero when
//   - a serial number is in two readers' flashes, or reserved for two units,
//   - a number in a reader's flash has no ledger row,
//   - the counter was ever seen to move backwards.
// and prints the median time ReserveUnit took per unit (goal on loopback: 5 ms or less).
//
// Usage: pg_stations_stress [--stations 4] [--readers 8] [--units 25 (per reader)]
//                           [--kills 8] [--program-ms 500] [--seed 1] [--fsync on|off]
// The programming time sets how often the stations reserve: all of them share one counter row,
// whose lock is held until the commit is on disk, so the disk's flush time bounds how many
// reservations a second the server gives (--fsync off shows what the protocol itself costs).
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ledger/ledger_time.h"
#include "ledger/open_ledger.h"
#include "postgres/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrix;
using Clock = std::chrono::steady_clock;

struct Options {
    int stations = 4;
    int readers = 8;
    int units = 25;  // per reader
    int kills = 8;
    int programMs = 500;
    unsigned seed = 1;
    bool fsync = true;  // off: what the protocol costs without the disk's flush
};

// Numbers from the server's counter, built as "0A" "970F" PC CNT.
class StationSource : public ledger::SerialSource {
  public:
    ledger::SerialTake Take() override { return {std::nullopt, "the server keeps the counter"}; }
    void GiveBack() override {}
    ledger::CounterReading ReadCounter() override { return {{{0x0A, 0x12, 0}}, ""}; }
    ledger::SerialTake TakeCounted(const ledger::SerialCounterValue& reserved) override {
        std::array<char, 16> text{};
        std::snprintf(text.data(), text.size(), "%02X970F%02X%04X", reserved.cem, reserved.pc,
                      reserved.cnt);
        last = text.data();
        return {last, ""};
    }

    std::string last;  // the number of the last reservation that succeeded
};

fs::path FlashFile(const fs::path& work, int station, int reader) {
    return work / ("station-" + std::to_string(station) + "-reader-" + std::to_string(reader));
}

// The numbers that reached a reader: whole lines only (a kill may cut the last one short).
std::vector<std::string> FlashNumbers(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> numbers;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end - start == 12) numbers.push_back(text.substr(start, 12));
    return numbers;
}

void AppendLine(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());  // one write: whole or cut short, never mixed
    ::close(fd);
}

// One reader of a station: its units one after another until it has had its share.
void RunReader(const std::string& location, const fs::path& work, int station, int reader,
               const Options& options) {
    const fs::path flash = FlashFile(work, station, reader);
    const fs::path timings = work / ("timings-" + std::to_string(station));
    std::unique_ptr<ledger::LedgerStore> store;
    StationSource source;
    ledger::RunRecord start;
    start.station = "station-" + std::to_string(station);
    start.usbPath = "1-" + std::to_string(reader + 1);
    start.imageFile = "FW2044.BIN";
    int done = static_cast<int>(FlashNumbers(flash).size());
    while (done < options.units) {
        if (!store) {
            auto opened = ledger::OpenLedger(location, {});
            if (!opened.Ok()) {  // the server restarting: opening reserves nothing
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            store = std::move(opened.Value());
        }
        start.startedAt = ledger::LedgerNow();
        const auto before = Clock::now();
        auto id = store->ReserveUnit(start, source);
        const auto took = Clock::now() - before;
        if (!id.Ok()) {
            // Nothing reached the reader; the next unit reserves a new number.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        AppendLine(
            timings,
            std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        // The first image block carries the number into the reader.
        AppendLine(flash, source.last);
        ++done;
        std::this_thread::sleep_for(std::chrono::milliseconds(options.programMs));
        // The end is written again while the server restarts (it changes an unfinished row
        // only, so a second write does nothing).
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto failure = store->FinishUnit(
                id.Value(), {ledger::RunOutcome::Passed, "", ledger::BlockSent::Yes,
                             std::chrono::milliseconds(options.programMs)});
            if (!failure || failure->kind != ledger::LedgerErrorKind::Unreachable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

}  // namespace

namespace {

[[noreturn]] void RunStation(const std::string& location, const fs::path& work, int station,
                             const Options& options) {
    std::vector<std::thread> readers;
    for (int reader = 0; reader < options.readers; ++reader)
        readers.emplace_back(RunReader, location, work, station, reader, std::cref(options));
    for (std::thread& thread : readers) thread.join();
    std::_Exit(0);
}

pid_t StartStation(const std::string& location, const fs::path& work, int station,
                   const Options& options) {
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) RunStation(location, work, station, options);
    return pid;
}

// The first column of the first row, or none (the server restarting).
std::optional<long long> QueryNumber(PGconn* db, const char* sql) {
    PGresult* result = PQexec(db, sql);
    std::optional<long long> value;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 &&
        !PQgetisnull(result, 0, 0))
        value = std::atoll(PQgetvalue(result, 0, 0));
    PQclear(result);
    if (PQstatus(db) == CONNECTION_BAD) PQreset(db);
    return value;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--stations")
            options.stations = value;
        else if (name == "--readers")
            options.readers = value;
        else if (name == "--units")
            options.units = value;
        else if (name == "--kills")
            options.kills = value;
        else if (name == "--program-ms")
            options.programMs = value;
        else if (name == "--seed")
            options.seed = static_cast<unsigned>(value);
        else if (name == "--fsync")
            options.fsync = std::string(argv[i + 1]) != "off";
        else
            return false;
    }
    return argc % 2 == 1 && options.stations > 0 && options.readers > 0 && options.units > 0 &&
           options.kills >= 0 && options.programMs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: pg_stations_stress [--stations N] [--readers N] [--units N] "
                     "[--kills N] [--program-ms MS] [--seed S] [--fsync on|off]\n";
        return 2;
    }
    std::mt19937 random(options.seed);
    // fsync on: a reservation costs what it costs on a real server, the disk's flush included.
    ::setenv("KESTRIX_PG_FSYNC", options.fsync ? "on" : "off", 1);
    ledger::test::TestServer server;
    ledger::test::ServerStart started = ledger::test::ServerStart::Failed;
    for (int attempt = 0; attempt < 5 && started == ledger::test::ServerStart::Failed; ++attempt) {
        const int port = 20000 + static_cast<int>(random() % 30000);  // another may be taken
        started = server.Start(port);
        if (started == ledger::test::ServerStart::Failed) server.Stop();
    }
    if (started == ledger::test::ServerStart::NotInstalled) {
        std::cout << "skipped: the PostgreSQL server's programs are not installed\n";
        return 77;
    }
    if (started != ledger::test::ServerStart::Started) {
        std::cerr << "the private PostgreSQL server did not start\n";
        return 1;
    }
    (void)server.Database("stress");
    const std::string location =
        "host=127.0.0.1 port=" + server.Port() + " user=kestrix dbname=stress";
    {
        auto opened = ledger::OpenLedger(location, {});
        if (!opened.Ok()) {
            std::cerr << opened.Error().message << "\n";
            return 1;
        }
        if (!opened.Value()->ImportCounter({0x0A, 0x12, 0}, "stress").Ok()) return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "kestrix-stations-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path work = pattern;

    const long long total =
        static_cast<long long>(options.stations) * options.readers * options.units;
    std::vector<double> killAt;
    for (int k = 0; k < options.kills; ++k)
        killAt.push_back((k + std::uniform_real_distribution<double>(0.1, 0.9)(random)) /
                         (options.kills + 1));
    std::vector<pid_t> stations;
    for (int station = 0; station < options.stations; ++station)
        stations.push_back(StartStation(location, work, station, options));

    PGconn* watch = PQconnectdb(location.c_str());
    PQsetNoticeProcessor(
        watch, [](void*, const char*) {}, nullptr);
    long long lastCounter = -1;
    int backwards = 0, kills = 0;
    bool restarted = false;
    std::size_t nextKill = 0;
    const auto begun = Clock::now();
    for (;;) {
        int running = 0;
        for (pid_t& pid : stations) {
            if (pid == 0) continue;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                pid = 0;
            else
                ++running;
        }
        if (running == 0) break;
        if (const auto counter =
                QueryNumber(watch, "SELECT next_cnt FROM kestrix_serial_counters")) {
            if (*counter < lastCounter) ++backwards;
            lastCounter = std::max(lastCounter, *counter);
        }
        const double progress = static_cast<double>(lastCounter) / static_cast<double>(total);
        if (!restarted && progress >= 0.5) {
            restarted = true;
            if (!server.Restart()) std::cerr << "the server did not restart\n";
        }
        if (nextKill < killAt.size() && progress >= killAt[nextKill]) {
            ++nextKill;
            // A station still working, killed where it is and started again.
            std::vector<int> live;
            for (int s = 0; s < options.stations; ++s)
                if (stations[static_cast<std::size_t>(s)] != 0) live.push_back(s);
            if (!live.empty()) {
                const int s = live[random() % live.size()];
                const pid_t pid = stations[static_cast<std::size_t>(s)];
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                ++kills;
                stations[static_cast<std::size_t>(s)] = StartStation(location, work, s, options);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    PQfinish(watch);

    // What reached the readers against what the ledger holds.
    std::map<std::string, int> inFlash;
    for (int s = 0; s < options.stations; ++s)
        for (int r = 0; r < options.readers; ++r)
            for (const std::string& number : FlashNumbers(FlashFile(work, s, r))) ++inFlash[number];
    auto reading = ledger::OpenLedger(location, {.access = ledger::LedgerAccess::Read});
    if (!reading.Ok()) {
        std::cerr << reading.Error().message << "\n";
        return 1;
    }
    auto rows = reading.Value()->ReadRuns({});
    if (!rows.Ok()) return 1;
    std::map<std::string, int> reserved;
    std::set<std::string> recorded;
    int unfinished = 0;
    for (const ledger::RunRow& row : rows.Value()) {
        recorded.insert(row.record.serial);
        if (row.record.serialOrigin == ledger::SerialOrigin::Reserved)
            ++reserved[row.record.serial];
        if (row.record.outcome == ledger::RunOutcome::Unfinished) ++unfinished;
    }
    int duplicates = 0, missing = 0;
    for (const auto& [number, count] : inFlash) {
        if (count > 1) ++duplicates;
        if (!recorded.contains(number)) ++missing;
    }
    for (const auto& [number, count] : reserved)
        if (count > 1) ++duplicates;

    std::vector<long long> micros;
    for (int s = 0; s < options.stations; ++s) {
        std::ifstream in(work / ("timings-" + std::to_string(s)));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) micros.push_back(std::atoll(line.c_str()));
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros.empty() ? 0.0
                              : static_cast<double>(micros[static_cast<std::size_t>(
                                    q * static_cast<double>(micros.size() - 1))]) /
                                    1000.0;
    };

    std::printf(
        "stations %d x readers %d, %zu units in readers, %zu ledger rows (%d unfinished, "
        "left by kills), %.1f s\n",
        options.stations, options.readers, inFlash.size(), rows.Value().size(), unfinished,
        seconds);
    std::printf("stations killed: %d, server restarts: %d\n", kills, restarted ? 1 : 0);
    std::printf("duplicate serials: %d\n", duplicates);
    std::printf("rows missing for numbers in a reader's flash: %d\n", missing);
    std::printf("counter moves backwards: %d\n", backwards);
    std::printf(
        "reservation per unit on loopback: median %.2f ms, 90th percentile %.2f ms, "
        "max %.2f ms (goal: median <= 5 ms)\n",
        at(0.5), at(0.9), at(1.0));
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return duplicates == 0 && missing == 0 && backwards == 0 ? 0 : 1;
}
