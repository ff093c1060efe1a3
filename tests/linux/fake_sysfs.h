#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// A sysfs tree and a /dev directory in a scratch directory, laid out as the kernel lays out
// SCSI generic nodes: /sys/class/scsi_generic/sgN/device links to the SCSI device's directory
// below its adapter, and a USB unit's adapter sits below the mass-storage interface of its USB
// device. Node files under dev/ are plain files.
namespace kestrix::linux_test {

namespace fs = std::filesystem;

struct UsbUnit {
    std::string sg;          // "sg2"
    std::string usbPath;     // "1-2"; empty: an ATA disk, not on USB
    std::uint32_t host = 6;  // SCSI adapter number
    std::uint32_t lun = 0;
    std::string block = "sdb";  // empty: no block device
    std::string vendor = "KESTRIX ";
    std::string model = "USB Reader      ";
    std::string vid = "4b58";
    std::string pid = "0101";
    std::string interfaceClass = "08";
    std::optional<std::uint32_t> maxHwSectorsKb = 512;
    std::optional<std::uint32_t> maxSectorsKb = 240;
};

class FakeSysfs {
  public:
    FakeSysfs() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        root = fs::temp_directory_path() /
               ("kestrix-sysfs-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(SysRoot() / "class" / "scsi_generic");
        fs::create_directories(DevRoot());
    }
    ~FakeSysfs() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    [[nodiscard]] fs::path SysRoot() const { return root / "sys"; }
    [[nodiscard]] fs::path DevRoot() const { return root / "dev"; }

    void Add(const UsbUnit& unit) {
        const fs::path pci = SysRoot() / "devices" / "pci0000:00" / "0000:00:14.0";
        fs::path adapterParent;
        if (unit.usbPath.empty()) {
            adapterParent = pci / "ata1";
        } else {
            const fs::path usbDevice = pci / "usb1" / unit.usbPath;
            Write(usbDevice / "idVendor", unit.vid);
            Write(usbDevice / "idProduct", unit.pid);
            adapterParent = usbDevice / (unit.usbPath + ":1.0");
            Write(adapterParent / "bInterfaceClass", unit.interfaceClass);
        }
        const std::string h = std::to_string(unit.host);
        const std::string address = h + ":0:0:" + std::to_string(unit.lun);
        const fs::path device = adapterParent / ("host" + h) / ("target" + h + ":0:0") / address;
        Write(device / "vendor", unit.vendor);
        Write(device / "model", unit.model);
        if (!unit.block.empty()) {
            const fs::path queue = device / "block" / unit.block / "queue";
            fs::create_directories(queue);
            if (unit.maxHwSectorsKb)
                Write(queue / "max_hw_sectors_kb", std::to_string(*unit.maxHwSectorsKb));
            if (unit.maxSectorsKb)
                Write(queue / "max_sectors_kb", std::to_string(*unit.maxSectorsKb));
        }
        const fs::path classEntry = SysRoot() / "class" / "scsi_generic" / unit.sg;
        fs::create_directories(classEntry);
        fs::create_directory_symlink(fs::relative(device, classEntry), classEntry / "device");
        Write(DevRoot() / unit.sg, "");
    }

    fs::path root;

  private:
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
};

}  // namespace kestrix::linux_test
