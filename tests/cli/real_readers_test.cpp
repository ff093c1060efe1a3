// kestrix-cli --real on a bench of readers: a fake sysfs tree whose SCSI generic nodes are
// answered by the reader model (two readers fresh from the factory, so with one serial
// number, the first with two units) and a disk that is not a reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../linux/fake_sysfs.h"
#include "../linux/modelled_readers.h"
#include "cli/cli_runner.h"
#include "platform/sim/world/world.h"

namespace kestrix::cli {
namespace {

namespace fs = std::filesystem;
using linux_test::FakeSysfs;
using linux_test::ModelledReaders;
using nlohmann::json;

// SCSI INQUIRY operation code. ExpectOnlyInquiries fails on any other byte in the disk's recorded
// command list.
constexpr std::uint8_t InquiryCode = 0x12;
// The disk's inquiry identity is an 8-byte vendor, a 16-byte product and a 4-byte revision run
// together. The listing test expects it split back into those three quoted fields.
constexpr const char* DiskIdentity = "QEMU    QEMU HARDDISK   2.5+";

// Builds one test machine. It is a fake sysfs tree with three reader nodes and one disk node, plus
// ModelledReaders that answers ioctls on those nodes, all wired into a RealMachine for RunCli.
// Every test case makes a fresh Bench, so command counters, captured output and the work directory
// never carry over.
class Bench {
  public:
    // `withReaders`: the two readers are attached; else the disk alone.
    explicit Bench(bool withReaders = true) {
        if (withReaders) {
            // sg1 and sg2 share USB path 1-1 and host 6 and differ only by LUN, so they are two
            // units of one USB device. sg3 sits alone on 2-1.
            sysfs_.Add({.sg = "sg1", .usbPath = "1-1", .host = 6, .lun = 0, .block = "sdb"});
            sysfs_.Add({.sg = "sg2", .usbPath = "1-1", .host = 6, .lun = 1, .block = "sdc"});
            sysfs_.Add({.sg = "sg3", .usbPath = "2-1", .host = 7, .lun = 0, .block = "sdd"});
        }
        // The disk has its own USB path and host, and no LUN is given. Its vendor, model and
        // VID/PID are not a reader's.
        sysfs_.Add({.sg = "sg4",
                    .usbPath = "3-1",
                    .host = 8,
                    .block = "sde",
                    .vendor = "QEMU",
                    .model = "QEMU HARDDISK",
                    .vid = "46f4",
                    .pid = "0001"});
        // Starting from the demo world with its drives cleared means only the nodes attached below
        // can appear.
        sim::World world = sim::DemoWorld();
        world.drives.clear();
        // Device 0 gets slots C and D. It is then copied as device 1, which is cut to slot E
        // alone, so the two readers carry one serial number, as
        // GetInfoKeepsReadersOfOneSerialApart checks.
        world.devices.at(0).slots = {'C', 'D'};
        world.devices.push_back(world.devices.at(0));
        world.devices.at(1).slots = {'E'};
        readers_ = std::make_unique<ModelledReaders>(world);
        if (withReaders) {
            // Attach pairs a node with {device, unit}: sg1 and sg2 are units 0 and 1 of device 0,
            // and sg3 is unit 0 of device 1.
            readers_->Attach("sg1", {0, 0});
            readers_->Attach("sg2", {0, 1});
            readers_->Attach("sg3", {1, 0});
        }
        // Outside the condition, so the disk is present even on a bench built without readers.
        readers_->AttachDisk("sg4", DiskIdentity);
        // The CLI looks for nodes under these fake roots and sends its ioctls through the model.
        machine_.paths = {sysfs_.SysRoot(), sysfs_.DevRoot()};
        machine_.calls.ioctl = readers_->Ioctl();

        // The work directory lives inside the fake tree and receives copies of the demo files.
        // DEVICE.TXT among them holds the FA_ and FB_ identities that decide what counts as a
        // reader.
        workDir_ = sysfs_.root / "work";
        fs::create_directories(workDir_);
        const fs::path demo = fs::path(KESTRIX_SOURCE_DIR) / "demo";
        for (const char* name :
             {"DEVICE.TXT", "SERIAL.TXT", "FW2044.BIN", "FW2044.MAP", "FW2044.adr"})
            fs::copy_file(demo / name, workDir_ / name);
    }

    // Prepends --real and --workdir to every invocation, clears both captured streams so a test
    // sees only this run's output, and passes an empty stdin. The return value is the CLI's exit
    // code.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--real", "--workdir", workDir_.string()});
        out.str("");
        err.str("");
        std::istringstream in;
        return RunCli(arguments, out, err, in, machine_);
    }

    // Counts the JumpToIsp commands received by the model's reader at this index: 0 is the device
    // with C: and D:, 1 the one with E:. The tests treat a nonzero count as proof that programming
    // reached that reader.
    [[nodiscard]] std::uint32_t Jumps(std::size_t reader) const {
        return readers_->Machine().Readers().at(reader).Calls(reader::Command::JumpToIsp);
    }
    // Operation codes received by the disk node, in order.
    [[nodiscard]] const std::vector<std::uint8_t>& DiskCommands() const {
        return readers_->DiskCommands("sg4");
    }
    // Full path of a node under the fake device root, used where a test names a reader by its
    // device path.
    [[nodiscard]] fs::path Node(const char* name) const { return sysfs_.DevRoot() / name; }
    // getinfo writes its device table as JSON to this file.
    [[nodiscard]] fs::path StateFile() const { return workDir_ / "state.json"; }

    std::ostringstream out;
    std::ostringstream err;

  private:
    FakeSysfs sysfs_;
    std::unique_ptr<ModelledReaders> readers_;
    RealMachine machine_;
    fs::path workDir_;
};

// Substring test for the CLI's output and error text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Nothing but INQUIRY ever reaches the disk.
void ExpectOnlyInquiries(const std::vector<std::uint8_t>& commands) {
    // An empty list would pass the loop below trivially, so the disk must have been asked at least
    // once.
    EXPECT_FALSE(commands.empty());
    for (const std::uint8_t code : commands) EXPECT_EQ(code, InquiryCode);
}

// The listing has one line per drive letter. C: and D: are the two units of the first reader, E:
// is the second reader, and F: is the disk, shown with the reason it is not a reader.
TEST(RealReaders, ListDrivesMarksEachUnitAndShowsItsUsbPath) {
    Bench bench;
    ASSERT_EQ(bench.Run({"--list-drives"}), ExitOk) << bench.err.str();
    std::istringstream lines(bench.out.str());
    std::vector<std::string> list;
    for (std::string line; std::getline(lines, line);) list.push_back(line);
    ASSERT_EQ(list.size(), 4u) << bench.out.str();
    const struct {
        const char* start;
        const char* usb;
        const char* mark;
    } expected[] = {
        {"C:", "usb 1-1", "  reader"},
        {"D:", "usb 1-1", "  reader"},
        {"E:", "usb 2-1", "  reader"},
        {"F:", "usb 3-1",
         "  not a reader: its inquiry identity \"QEMU    \" \"QEMU HARDDISK   \" \"2.5+\" is "
         "neither the FA_ nor the FB_ identity of DEVICE.TXT"},
    };
    // Lines are compared by position, so the order C, D, E, F is part of what is checked.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(list[i].starts_with(expected[i].start)) << list[i];
        EXPECT_TRUE(Has(list[i], expected[i].usb)) << list[i];
        EXPECT_TRUE(list[i].ends_with(expected[i].mark)) << list[i];
    }
    ExpectOnlyInquiries(bench.DiskCommands());
    // Listing drives must not start programming on either reader.
    EXPECT_EQ(bench.Jumps(0) + bench.Jumps(1), 0u);
}

// Two USB devices with one serial number are two readers; the two units of one USB device
// are one reader with two letters.
TEST(RealReaders, GetInfoKeepsReadersOfOneSerialApart) {
    Bench bench;
    ASSERT_EQ(bench.Run({"--state", bench.StateFile().string(), "getinfo"}), ExitOk)
        << bench.err.str();
    std::ifstream file(bench.StateFile());
    const json table = json::parse(file)["deviceTable"];
    // Exactly two records: the units sharing container 1-1 merge into "CD", while the second USB
    // device stays separate although its serial number is equal.
    EXPECT_EQ(table["deviceCount"], 2);
    ASSERT_EQ(table["records"].size(), 2u);
    EXPECT_EQ(table["records"][0]["driveLetters"], "CD");
    EXPECT_EQ(table["records"][0]["container"], "1-1");
    EXPECT_EQ(table["records"][1]["driveLetters"], "E");
    EXPECT_EQ(table["records"][1]["container"], "2-1");
    EXPECT_EQ(table["records"][0]["serialNumber"], table["records"][1]["serialNumber"]);
    ExpectOnlyInquiries(bench.DiskCommands());
}

// With two readers and no --reader, both isp and verify are refused with a usage exit before any
// action runs. The message lists each reader by USB path and letters so the user can choose one.
TEST(RealReaders, ProgrammingOneOfSeveralReadersNeedsAChoice) {
    for (const std::vector<std::string>& actions :
         {std::vector<std::string>{"isp-ena", "isp"}, {"isp-ena", "verify"}}) {
        Bench bench;
        EXPECT_EQ(bench.Run(actions), ExitUsage) << actions.back();
        const std::string err = bench.err.str();
        EXPECT_TRUE(Has(err, "more than one card reader")) << err;
        EXPECT_TRUE(Has(err, "usb 1-1  C: D:")) << err;
        EXPECT_TRUE(Has(err, "usb 2-1  E:")) << err;
        EXPECT_FALSE(Has(bench.out.str(), "isp-ena")) << "no action runs";
        EXPECT_EQ(bench.Jumps(0) + bench.Jumps(1), 0u);
    }
}

TEST(RealReaders, ReaderChosenByAnyOfItsNamesIsTheOnlyOneProgrammed) {
    // The second reader is named four ways: USB path, letter with colon, bare lower-case letter
    // and SCSI generic node name. Each must program that reader alone.
    const std::vector<std::string> names = {"2-1", "E:", "e", "sg3"};
    for (const std::string& wanted : names) {
        Bench bench;
        EXPECT_EQ(bench.Run({"--reader", wanted, "isp-ena", "isp"}), ExitOk)
            << wanted << "\n"
            << bench.err.str() << bench.out.str();
        EXPECT_EQ(bench.Jumps(1), 1u) << wanted;
        EXPECT_EQ(bench.Jumps(0), 0u) << wanted;
    }
    Bench bench;
    // A full device path under the fake root selects the first reader.
    EXPECT_EQ(bench.Run({"--reader", bench.Node("sg1").string(), "isp-ena", "isp"}), ExitOk);
    EXPECT_EQ(bench.Jumps(0), 1u);
    EXPECT_EQ(bench.Jumps(1), 0u);
}

// Each case is a usage error whose message says why the choice failed and still lists both
// readers. 9-9, Z: and sg9 match nothing, F: and 3-1 name the disk, and 000000000001 is a serial
// number both readers carry, so it picks neither.
TEST(RealReaders, ReaderThatIsNotThereOrNotOneIsAUsageError) {
    const struct {
        const char* wanted;
        const char* says;
    } cases[] = {
        {"9-9", "no reader is \"9-9\"; the readers found:"},
        {"Z:", "no reader is \"Z:\""},
        {"sg9", "no reader is \"sg9\""},
        {"F:", "names F: "},
        {"3-1", "which is not a card reader"},
        {"000000000001", "is carried by 2 readers"},
    };
    for (const auto& c : cases) {
        Bench bench;
        EXPECT_EQ(bench.Run({"--reader", c.wanted, "isp-ena", "isp"}), ExitUsage) << c.wanted;
        const std::string err = bench.err.str();
        EXPECT_TRUE(Has(err, c.says)) << c.wanted << ": " << err;
        EXPECT_TRUE(Has(err, "usb 1-1")) << c.wanted << ": " << err;
        EXPECT_TRUE(Has(err, "usb 2-1")) << c.wanted << ": " << err;
        EXPECT_EQ(bench.Jumps(0) + bench.Jumps(1), 0u) << c.wanted;
    }
}

// On a bench with only the disk, every action exits with ExitNoReader. The message reports the
// disk as C: (the only drive now), with its node path, USB path and reason, and the disk still
// sees only inquiries.
TEST(RealReaders, NoReaderSaysWhatWasFoundAndExitsThree) {
    for (const std::vector<std::string>& actions :
         {std::vector<std::string>{"getinfo"}, {"isp-ena", "isp"}, {"isp-ena", "verify"}}) {
        Bench bench(false);
        EXPECT_EQ(bench.Run(actions), ExitNoReader) << actions.back();
        const std::string err = bench.err.str();
        EXPECT_TRUE(Has(err, "no card reader found; what was found:")) << err;
        EXPECT_TRUE(Has(err, "C: " + bench.Node("sg4").string() +
                                 " (usb 3-1) not a reader: "
                                 "its inquiry identity \"QEMU"))
            << err;
        ExpectOnlyInquiries(bench.DiskCommands());
    }
}

}  // namespace
}  // namespace kestrix::cli
