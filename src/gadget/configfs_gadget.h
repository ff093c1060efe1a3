#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A USB gadget built in configfs around one FunctionFS function: the device descriptor's
// VID, PID and strings, one configuration, the function instance and its FunctionFS mount.
// Everything it made is taken down again, in reverse order, when it ends.
namespace kestrix::gadget {

struct GadgetIdentity {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint16_t bcdDevice = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

class ConfigfsGadget {
  public:
    struct MakeResult {
        std::unique_ptr<ConfigfsGadget> gadget;
        std::string error;
    };
    // `configfsRoot` is where configfs is mounted (/sys/kernel/config).
    [[nodiscard]] static MakeResult Make(const std::filesystem::path& configfsRoot,
                                         const std::string& name, const GadgetIdentity& identity,
                                         const std::filesystem::path& ffsDir);
    ~ConfigfsGadget();
    ConfigfsGadget(const ConfigfsGadget&) = delete;
    ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;

    // Binds the gadget to a device controller (empty: the first one); returns the problem.
    [[nodiscard]] std::string Bind(std::string udc);
    [[nodiscard]] const std::string& BoundUdc() const { return udc_; }
    // Disconnects the gadget from its controller; the function's files can then be closed,
    // which the FunctionFS mount needs before it can go.
    void Unbind();

  private:
    ConfigfsGadget() = default;
    [[nodiscard]] std::string MakeDirectory(const std::filesystem::path& path);
    [[nodiscard]] std::string Write(const std::filesystem::path& path, const std::string& text);

    std::filesystem::path root_;
    // What was made, in order; taken down in reverse.
    std::vector<std::filesystem::path> directories_;
    std::filesystem::path link_;
    std::filesystem::path mountPoint_;
    std::string udc_;
};

}  // namespace kestrix::gadget
