#include "platform/linux/sg_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_sysfs.h"

// Finding the USB storage units in sysfs and giving them drive letters.
namespace kestrix::linux_test {
namespace {

using linux_host::AssignDriveLetters;
using linux_host::FindUsbStorageNodes;
using linux_host::LetteredNode;

std::vector<LetteredNode> Lettered(const FakeSysfs& sysfs) {
    return AssignDriveLetters(FindUsbStorageNodes(sysfs.SysRoot(), sysfs.DevRoot()));
}

// "C:sg5" for each lettered node.
std::vector<std::string> Letters(const std::vector<LetteredNode>& drives) {
    std::vector<std::string> letters;
    for (const LetteredNode& drive : drives)
        letters.push_back(std::string(1, drive.letter) + ":" + drive.node.name);
    return letters;
}

// The kernel numbers the nodes in the order it met the units; the letters follow the USB
// path (port 10 after port 3) and then the logical unit, so a reader's units stay together.
TEST(SgNodes, LettersFollowUsbPathThenLogicalUnit) {
    FakeSysfs sysfs;
    sysfs.Add({.sg = "sg1", .usbPath = "1-10", .host = 8, .lun = 0, .block = "sdf"});
    sysfs.Add({.sg = "sg2", .usbPath = "1-2", .host = 6, .lun = 3, .block = "sde"});
    sysfs.Add({.sg = "sg3", .usbPath = "1-2", .host = 6, .lun = 0, .block = "sdb"});
    sysfs.Add({.sg = "sg4", .usbPath = "1-2", .host = 6, .lun = 2, .block = "sdd"});
    sysfs.Add({.sg = "sg5", .usbPath = "1-2", .host = 6, .lun = 1, .block = "sdc"});
    sysfs.Add({.sg = "sg6", .usbPath = "1-3.1", .host = 7, .lun = 0, .block = "sdg"});
    EXPECT_EQ(Letters(Lettered(sysfs)),
              (std::vector<std::string>{"C:sg3", "D:sg5", "E:sg4", "F:sg2", "G:sg6", "H:sg1"}));
}

// Only units on a USB mass-storage interface get letters: not an ATA disk, not a unit on a
// vendor-class interface.
TEST(SgNodes, LeavesOutUnitsThatAreNotUsbMassStorage) {
    FakeSysfs sysfs;
    sysfs.Add({.sg = "sg0", .usbPath = "", .host = 0, .block = "sda"});
    sysfs.Add({.sg = "sg1", .usbPath = "1-4", .host = 5, .interfaceClass = "ff"});
    sysfs.Add({.sg = "sg2", .usbPath = "1-2", .host = 6});
    EXPECT_EQ(Letters(Lettered(sysfs)), std::vector<std::string>{"C:sg2"});
}

TEST(SgNodes, ReadsTheUnitsIdentityAndLimits) {
    FakeSysfs sysfs;
    sysfs.Add({.sg = "sg2",
               .usbPath = "2-1.4",
               .host = 6,
               .lun = 1,
               .block = "sdc",
               .vendor = "KESTRIX ",
               .model = "F3 Card Reader  ",
               .vid = "4b58",
               .pid = "2044",
               .maxHwSectorsKb = 120,
               .maxSectorsKb = 240});
    const auto drives = Lettered(sysfs);
    ASSERT_EQ(drives.size(), 1u);
    const linux_host::SgNode& node = drives[0].node;
    EXPECT_EQ(node.devicePath, sysfs.DevRoot() / "sg2");
    EXPECT_EQ(node.blockName, "sdc");
    EXPECT_EQ(node.usbPath, "2-1.4");
    EXPECT_EQ(node.vid, 0x4B58);
    EXPECT_EQ(node.pid, 0x2044);
    EXPECT_EQ(node.vendor, "KESTRIX");
    EXPECT_EQ(node.product, "F3 Card Reader");
    EXPECT_EQ(node.host, 6u);
    EXPECT_EQ(node.lun, 1u);
    EXPECT_EQ(node.queueLimit, 120u * 1024);  // the smaller of the two
}

// A unit without a block device (or whose queue cannot be read) still gets its letter; only
// the queue's limit is unknown.
TEST(SgNodes, KeepsAUnitWithoutBlockDevice) {
    struct Case {
        const char* name;
        std::string block;
        std::optional<std::uint32_t> hw;
        std::optional<std::uint32_t> max;
        std::optional<std::uint32_t> limit;
    };
    const Case cases[] = {
        {"no block device", "", 512, 240, std::nullopt},
        {"no queue limits", "sdb", std::nullopt, std::nullopt, std::nullopt},
        {"only the hardware limit", "sdb", 64, std::nullopt, 64u * 1024},
        {"a zero limit is no limit", "sdb", 0, 32, 32u * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        sysfs.Add({.sg = "sg2",
                   .usbPath = "1-2",
                   .block = c.block,
                   .maxHwSectorsKb = c.hw,
                   .maxSectorsKb = c.max});
        const auto drives = Lettered(sysfs);
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].node.blockName, c.block);
        EXPECT_EQ(drives[0].node.queueLimit, c.limit);
    }
}

TEST(SgNodes, FindsNothingWithoutScsiGenericNodes) {
    FakeSysfs sysfs;
    EXPECT_TRUE(Lettered(sysfs).empty());
    std::filesystem::remove_all(sysfs.SysRoot());
    EXPECT_TRUE(Lettered(sysfs).empty());
}

TEST(SgNodes, GivesNoLetterBeyondZ) {
    FakeSysfs sysfs;
    for (std::uint32_t lun = 0; lun < 26; ++lun)
        sysfs.Add({.sg = "sg" + std::to_string(lun), .usbPath = "1-2", .lun = lun});
    const auto drives = Lettered(sysfs);
    ASSERT_EQ(drives.size(), 24u);
    EXPECT_EQ(drives.front().letter, 'C');
    EXPECT_EQ(drives.back().letter, 'Z');
    EXPECT_EQ(drives.back().node.lun, 23u);
}

TEST(SgNodes, ListsTheDrivesForPeople) {
    FakeSysfs sysfs;
    sysfs.Add({.sg = "sg3", .usbPath = "1-2", .lun = 0, .block = "sdb"});
    sysfs.Add({.sg = "sg4", .usbPath = "1-2", .lun = 1, .block = ""});
    const std::string dev = sysfs.DevRoot().string();
    EXPECT_EQ(linux_host::DriveListText(Lettered(sysfs)),
              "C:  " + dev + "/sg3  " + dev +
                  "/sdb  usb 1-2  4b58:0101  \"KESTRIX\" \"USB Reader\"\n" + "D:  " + dev +
                  "/sg4  -  usb 1-2  4b58:0101  \"KESTRIX\" \"USB Reader\"\n");
    EXPECT_EQ(linux_host::DriveListText({}), "");
}

}  // namespace
}  // namespace kestrix::linux_test
