#pragma once

#include <scsi/sg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/address_space.h"
#include "platform/linux/system_calls.h"
#include "platform/sim/machine.h"
#include "platform/sim/slot_commands.h"

namespace kestrix::linux_test {

// Card readers behind SCSI generic nodes, answered by the firmware model the simulated host
// uses: each SG_IO is decoded from its sg_io_hdr, its CDB and data go to the reader unit
// its node belongs to, and the model's answer comes back as status, sense and residual.
class ModelledReaders {
  public:
    explicit ModelledReaders(sim::World world) : machine_(std::move(world), memory_) {}

    // The node file `nodeName` (e.g. "sg3") is `slot` of a reader.
    void Attach(const std::string& nodeName, sim::SlotRef slot) { slots_[nodeName] = slot; }
    // The node file `nodeName` is a disk that is not a reader: it answers INQUIRY with the
    // identity `inquiry` (vendor 8, product 16, revision 4) and refuses every other command
    // with ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
    void AttachDisk(const std::string& nodeName, std::string inquiry) {
        disks_[nodeName] = std::move(inquiry);
    }
    // The operation code of every command sent to a disk, in order.
    [[nodiscard]] const std::vector<std::uint8_t>& DiskCommands(const std::string& nodeName) {
        return diskCommands_[nodeName];
    }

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

    int ServeDisk(const std::string& node, const std::string& inquiry, sg_io_hdr_t& header) {
        constexpr std::uint8_t InquiryCode = 0x12;
        const std::uint8_t code = header.cmd_len > 0 ? header.cmdp[0] : 0;
        diskCommands_[node].push_back(code);
        header.status = header.masked_status = header.host_status = header.driver_status = 0;
        header.sb_len_wr = 0;
        header.resid = 0;
        if (code == InquiryCode && header.dxfer_direction == SG_DXFER_FROM_DEV) {
            std::array<std::uint8_t, 36> answer{};
            answer[4] = 31;  // additional length
            std::copy_n(inquiry.begin(), std::min<std::size_t>(inquiry.size(), 28),
                        answer.begin() + 8);
            const std::size_t n = std::min<std::size_t>(answer.size(), header.dxfer_len);
            std::copy_n(answer.begin(), n, static_cast<std::uint8_t*>(header.dxferp));
            header.resid = static_cast<int>(header.dxfer_len - n);
            return 0;
        }
        const std::array<std::uint8_t, 18> sense = {0x70, 0, 0x05, 0,    0, 0, 0, 10, 0,
                                                    0,    0, 0,    0x20, 0, 0, 0, 0,  0};
        header.status = protocol::ScsiStatusCheckCondition;
        header.masked_status = protocol::ScsiStatusCheckCondition >> 1;
        header.driver_status = 0x08;  // DRIVER_SENSE
        const std::size_t n = std::min<std::size_t>(sense.size(), header.mx_sb_len);
        std::copy_n(sense.begin(), n, header.sbp);
        header.sb_len_wr = static_cast<unsigned char>(n);
        header.resid = static_cast<int>(header.dxfer_len);
        return 0;
    }

    int Serve(int fd, sg_io_hdr_t& header) {
        const std::string node = NodeOf(fd);
        if (const auto disk = disks_.find(node); disk != disks_.end())
            return ServeDisk(node, disk->second, header);
        const auto slot = slots_.find(node);
        if (slot == slots_.end()) return ENODEV;
        if (header.interface_id != 'S' || header.cmdp == nullptr || header.cmd_len == 0)
            return EINVAL;
        auto* data = static_cast<std::uint8_t*>(header.dxferp);
        reader::ScsiRequest request;
        request.cdb = std::span<const std::uint8_t>(header.cmdp, header.cmd_len);
        request.transferLength = header.dxfer_len;
        switch (header.dxfer_direction) {
            case SG_DXFER_NONE:
                request.direction = reader::DataDirection::None;
                break;
            case SG_DXFER_FROM_DEV:
                request.direction = reader::DataDirection::In;
                request.dataIn = std::span<std::uint8_t>(data, header.dxfer_len);
                break;
            case SG_DXFER_TO_DEV:
                request.direction = reader::DataDirection::Out;
                request.dataOut = std::span<const std::uint8_t>(data, header.dxfer_len);
                break;
            default:
                return EINVAL;
        }
        const reader::ScsiOutcome outcome =
            sim::ExecuteOnReader(machine_, slot->second, request, "SG_IO");
        header.status = 0;
        header.masked_status = 0;
        header.host_status = 0;
        header.driver_status = 0;
        header.sb_len_wr = 0;
        header.resid = 0;
        switch (outcome.kind) {
            case reader::ScsiOutcome::Kind::Good:
                if (request.direction == reader::DataDirection::In)
                    header.resid = static_cast<int>(header.dxfer_len - outcome.transferred);
                break;
            case reader::ScsiOutcome::Kind::CheckCondition: {
                header.status = protocol::ScsiStatusCheckCondition;
                header.masked_status = protocol::ScsiStatusCheckCondition >> 1;
                header.driver_status = 0x08;  // DRIVER_SENSE
                const std::size_t n = std::min<std::size_t>(outcome.sense.size(), header.mx_sb_len);
                std::copy_n(outcome.sense.begin(), n, header.sbp);
                header.sb_len_wr = static_cast<unsigned char>(n);
                header.resid = static_cast<int>(header.dxfer_len);
                break;
            }
            case reader::ScsiOutcome::Kind::TransportFailure:
                header.host_status = 0x07;  // DID_ERROR
                break;
        }
        return 0;
    }

    platform::AddressSpace memory_;
    sim::Machine machine_;
    std::map<std::string, sim::SlotRef> slots_;
    std::map<std::string, std::string> disks_;
    std::map<std::string, std::vector<std::uint8_t>> diskCommands_;
};

}  // namespace kestrix::linux_test
