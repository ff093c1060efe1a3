/*
 * Builds a configfs gadget step by step in Make: it writes VID, PID, strings and one
 * configuration, links a FunctionFS instance into that configuration and mounts the instance,
 * recording each thing it made. Bind writes a controller name to the gadget's UDC attribute and
 * Unbind clears it. The destructor unbinds first, then unmounts, unlinks and removes the
 * directories newest first, so children go before their parents.
 */
#include "gadget/configfs_gadget.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kestrix::gadget {

namespace {

constexpr const char* LanguageDir = "0x409";
constexpr const char* ConfigName = "c.1";
constexpr const char* UdcClassDir = "/sys/class/udc";

// Four zero-padded hex digits, e.g. 0x200 becomes "0x0200"; eight chars hold those six plus the
// terminator.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Strings in configfs end at a zero byte, as USB strings here do.
std::string UpToZero(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

std::string ConfigfsGadget::MakeDirectory(const std::filesystem::path& path) {
    // An existing directory counts as success and is still recorded, so teardown tries to remove
    // it too.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return path.string() + ": cannot make it: " + std::strerror(errno);
    directories_.push_back(path);
    return {};
}

std::string ConfigfsGadget::Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream stream(path);
    // Each attribute is written as one line; flushing before the state check makes a refused write
    // show up here.
    stream << text << '\n';
    stream.flush();
    if (!stream) return path.string() + ": cannot write \"" + text + "\"";
    return {};
}

ConfigfsGadget::MakeResult ConfigfsGadget::Make(const std::filesystem::path& configfsRoot,
                                                const std::string& name,
                                                const GadgetIdentity& identity,
                                                const std::filesystem::path& ffsDir) {
    const std::filesystem::path gadgets = configfsRoot / "usb_gadget";
    std::error_code code;
    // Nothing can be built without configfs' usb_gadget directory; the message names the mount and
    // modules needed.
    if (!std::filesystem::is_directory(gadgets, code))
        return {nullptr, gadgets.string() + " is missing: mount configfs on " +
                             configfsRoot.string() + " and load libcomposite and usb_f_fs"};
    std::unique_ptr<ConfigfsGadget> gadget(new ConfigfsGadget());
    ConfigfsGadget& g = *gadget;
    g.root_ = gadgets / name;
    // An existing gadget directory is refused rather than reused, so Make never writes into a
    // gadget it did not create.
    if (std::filesystem::exists(g.root_, code))
        return {nullptr, g.root_.string() + " already exists: another gadget of that name runs"};
    const auto strings = g.root_ / "strings" / LanguageDir;
    const auto config = g.root_ / "configs" / ConfigName;
    const auto configStrings = config / "strings" / LanguageDir;
    const auto function = g.root_ / "functions" / ("ffs." + name);
    std::string error;
    // Keeps only the first problem; each later step runs only while no error is recorded, so the
    // build stops at the first failure.
    const auto step = [&](std::string problem) {
        if (error.empty()) error = std::move(problem);
        return error.empty();
    };
    step(g.MakeDirectory(g.root_));
    if (error.empty()) step(g.Write(g.root_ / "idVendor", Hex4(identity.vid)));
    if (error.empty()) step(g.Write(g.root_ / "idProduct", Hex4(identity.pid)));
    if (error.empty()) step(g.Write(g.root_ / "bcdDevice", Hex4(identity.bcdDevice)));
    if (error.empty()) step(g.Write(g.root_ / "bcdUSB", Hex4(0x0200)));
    if (error.empty()) step(g.MakeDirectory(strings));
    if (error.empty()) step(g.Write(strings / "manufacturer", UpToZero(identity.manufacturer)));
    if (error.empty()) step(g.Write(strings / "product", UpToZero(identity.product)));
    if (error.empty()) step(g.Write(strings / "serialnumber", UpToZero(identity.serial)));
    if (error.empty()) step(g.MakeDirectory(config));
    if (error.empty()) step(g.Write(config / "MaxPower", "100"));
    if (error.empty()) step(g.MakeDirectory(configStrings));
    if (error.empty()) step(g.Write(configStrings / "configuration", "Card reader"));
    if (error.empty()) step(g.MakeDirectory(function));
    if (error.empty()) {
        // The link inside the configuration points at the function, which puts the function in
        // that configuration; link_ is cleared on failure so teardown does not unlink a link never
        // made.
        g.link_ = config / ("ffs." + name);
        if (::symlink(function.c_str(), g.link_.c_str()) != 0) {
            step(g.link_.string() + ": cannot link the function: " + std::strerror(errno));
            g.link_.clear();
        }
    }
    if (error.empty()) {
        // The mount point is created if missing but not recorded, so teardown leaves that
        // directory; the FunctionFS instance is mounted by the name that follows "ffs.".
        std::filesystem::create_directories(ffsDir, code);
        if (::mount(name.c_str(), ffsDir.c_str(), "functionfs", 0, nullptr) != 0)
            step(ffsDir.string() + ": cannot mount FunctionFS \"" + name +
                 "\": " + std::strerror(errno));
        else
            g.mountPoint_ = ffsDir;
    }
    // On failure the unique_ptr drops the half-built gadget, and its destructor takes down
    // whatever had been made.
    if (!error.empty()) return {nullptr, error};
    return {std::move(gadget), {}};
}

std::string ConfigfsGadget::Bind(std::string udc) {
    if (udc.empty()) {
        std::error_code code;
        // With no name given, the first entry the directory listing yields is used.
        for (const auto& entry : std::filesystem::directory_iterator(UdcClassDir, code)) {
            udc = entry.path().filename().string();
            break;
        }
        if (udc.empty())
            return std::string("no USB device controller in ") + UdcClassDir +
                   " (on a PC, load dummy_hcd)";
    }
    if (std::string error = Write(root_ / "UDC", udc); !error.empty()) return error;
    udc_ = udc;
    return {};
}

void ConfigfsGadget::Unbind() {
    // Only a bound gadget is unbound; writing an empty line to UDC detaches it.
    if (udc_.empty()) return;
    std::ofstream unbind(root_ / "UDC");
    unbind << '\n';
    udc_.clear();
}

ConfigfsGadget::~ConfigfsGadget() {
    Unbind();
    if (!mountPoint_.empty()) ::umount(mountPoint_.c_str());
    if (!link_.empty()) ::unlink(link_.c_str());
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace kestrix::gadget
