#pragma once

#include <scsi/sg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "platform/address_space.h"
#include "platform/linux/system_calls.h"
#include "platform/sim/machine.h"
#include "platform/sim/scsi_target.h"

namespace kestrix::linux_test {

// Card readers behind SCSI generic nodes, answered by the firmware model the simulated host
// uses: each SG_IO is decoded from its sg_io_hdr, its CDB and data go to the reader unit
// its node belongs to, and the model's answer comes back as status, sense and residual.
class ModelledReaders {
  public:
    explicit ModelledReaders(sim::World world) : machine_(std::move(world), memory_) {}

    // The node file `nodeName` (e.g. "sg3") is `slot` of a reader.
    void Attach(const std::string& nodeName, sim::SlotRef slot) { slots_[nodeName] = slot; }

    [[nodiscard]] sim::Machine& Machine() { return machine_; }

    [[nodiscard]] linux_host::IoctlFunction Ioctl() {
        return [this](int fd, unsigned long request, void* argument) {
            if (request != SG_IO) return ENOTTY;
            return Serve(fd, *static_cast<sg_io_hdr_t*>(argument));
        };
    }

  private:
    // The node an open descriptor belongs to, from its path.
    static std::string NodeOf(int fd) {
        std::error_code error;
        const auto target =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return error ? std::string() : target.filename().string();
    }

    int Serve(int fd, sg_io_hdr_t& header) {
        const auto slot = slots_.find(NodeOf(fd));
        if (slot == slots_.end()) return ENODEV;
        if (header.interface_id != 'S' || header.cmdp == nullptr || header.cmd_len == 0)
            return EINVAL;
        auto* data = static_cast<std::uint8_t*>(header.dxferp);
        sim::ScsiRequest request;
        request.cdb = std::span<const std::uint8_t>(header.cmdp, header.cmd_len);
        request.transferLength = header.dxfer_len;
        switch (header.dxfer_direction) {
            case SG_DXFER_NONE:
                request.direction = sim::DataDirection::None;
                break;
            case SG_DXFER_FROM_DEV:
                request.direction = sim::DataDirection::In;
                request.dataIn = std::span<std::uint8_t>(data, header.dxfer_len);
                break;
            case SG_DXFER_TO_DEV:
                request.direction = sim::DataDirection::Out;
                request.dataOut = std::span<const std::uint8_t>(data, header.dxfer_len);
                break;
            default:
                return EINVAL;
        }
        const sim::ScsiOutcome outcome =
            sim::ExecuteOnReader(machine_, slot->second, request, "SG_IO");
        header.status = 0;
        header.masked_status = 0;
        header.host_status = 0;
        header.driver_status = 0;
        header.sb_len_wr = 0;
        header.resid = 0;
        switch (outcome.kind) {
            case sim::ScsiOutcome::Kind::Good:
                if (request.direction == sim::DataDirection::In)
                    header.resid = static_cast<int>(header.dxfer_len - outcome.transferred);
                break;
            case sim::ScsiOutcome::Kind::CheckCondition: {
                header.status = sim::ScsiStatusCheckCondition;
                header.masked_status = sim::ScsiStatusCheckCondition >> 1;
                header.driver_status = 0x08;  // DRIVER_SENSE
                const std::size_t n = std::min<std::size_t>(outcome.sense.size(), header.mx_sb_len);
                std::copy_n(outcome.sense.begin(), n, header.sbp);
                header.sb_len_wr = static_cast<unsigned char>(n);
                header.resid = static_cast<int>(header.dxfer_len);
                break;
            }
            case sim::ScsiOutcome::Kind::TransportFailure:
                header.host_status = 0x07;  // DID_ERROR
                break;
        }
        return 0;
    }

    platform::AddressSpace memory_;
    sim::Machine machine_;
    std::map<std::string, sim::SlotRef> slots_;
};

}  // namespace kestrix::linux_test
