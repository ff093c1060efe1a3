// A pass-through request carried out as SG_IO and the kernel's answer translated back: any
// request and any answer (status, adapter and driver status, residue, sense bytes, data read,
// an errno) give a result without reading or writing outside the buffers; a failure leaves the
// output untouched and returns no bytes, a success reports no more bytes than the output holds.
// The transfer limit asked of the node takes any answer too.
//
// Input, little-endian: u16 request length, the request (header, sense and data areas as the
// logic lays them out), u16 output length (0: the request's own buffer answers in place),
// u8 errno (0: none), u8 SCSI status, u16 host status, u16 driver status, i32 residue, u8 sense
// length, the sense bytes, then the data the device returns.
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/sg_pass_through.h"
#include "platform/linux/transfer_limit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the input front to back; past its end every field is zero and every area empty.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t Le(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint32_t{Byte()} << (8 * i);
        return value;
    }
    Bytes Take(std::size_t count) {
        count = std::min(count, size_ - at_);
        Bytes bytes(data_ + at_, data_ + at_ + count);
        at_ += count;
        return bytes;
    }
    Bytes Rest() { return Take(size_ - at_); }

  private:
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix::linux_host;
    Reader input(data, size);
    const Bytes request = input.Take(input.Le(2));
    const std::size_t outputSize = input.Le(2);
    const int error = static_cast<int>(input.Le(1));
    const auto status = static_cast<std::uint8_t>(input.Le(1));
    const auto hostStatus = static_cast<std::uint16_t>(input.Le(2));
    const auto driverStatus = static_cast<std::uint16_t>(input.Le(2));
    const auto resid = static_cast<std::int32_t>(input.Le(4));
    const Bytes sense = input.Take(input.Le(1));
    const Bytes dataIn = input.Rest();

    int calls = 0;
    const IoctlFunction ioctl = [&](int, unsigned long code, void* argument) {
        // EINTR is retried by the caller: it is answered once, so that the retry ends.
        if (error != 0 && (error != EINTR || calls++ == 0)) return error;
        if (code != SG_IO) {
            *static_cast<int*>(argument) = resid;
            return 0;
        }
        auto& header = *static_cast<sg_io_hdr_t*>(argument);
        auto* buffer = static_cast<std::uint8_t*>(header.dxferp);
        if (header.dxfer_direction == SG_DXFER_FROM_DEV)
            std::copy_n(dataIn.begin(), std::min<std::size_t>(dataIn.size(), header.dxfer_len),
                        buffer);
        // The kernel reads all of a data-out area.
        if (header.dxfer_direction == SG_DXFER_TO_DEV && header.dxfer_len > 0)
            (void)*static_cast<volatile std::uint8_t*>(buffer + header.dxfer_len - 1);
        const std::size_t senseBytes = std::min<std::size_t>(sense.size(), header.mx_sb_len);
        std::copy_n(sense.begin(), senseBytes, header.sbp);
        header.sb_len_wr = static_cast<unsigned char>(senseBytes);
        header.status = status;
        header.masked_status = static_cast<unsigned char>(status >> 1);
        header.host_status = hostStatus;
        header.driver_status = driverStatus;
        header.resid = resid;
        return 0;
    };

    std::uint32_t returned = 0;
    SgResult result;
    Bytes output;
    if (outputSize == 0) {
        output = request;
        result = SendPassThrough(ioctl, 3, output, output, returned);
        if (!result.Succeeded() && output != request) __builtin_trap();
    } else {
        output.assign(outputSize, 0xEE);
        result = SendPassThrough(ioctl, 3, request, output, returned);
        if (!result.Succeeded() && output != Bytes(outputSize, 0xEE)) __builtin_trap();
    }
    if (!result.Succeeded() && returned != 0) __builtin_trap();
    if (returned > output.size()) __builtin_trap();

    calls = 0;
    const std::optional<std::uint32_t> queueLimit =
        hostStatus == 0 ? std::nullopt : std::optional<std::uint32_t>(driverStatus);
    (void)SgTransferLimit(ioctl, 3, queueLimit);
    return 0;
}
