/*
 * Implements the test host. It builds ReaderUnits from a Reader and connects a BotDevice to
 * ScriptedPipes, then drives one command per call. Run encodes a command block wrapper with a
 * fresh tag, queues it and any data-out bytes on the pipes, and lets the device serve once.
 * Collect then takes only what the device sent and logged since that call began, and splits off a
 * trailing status wrapper from the data. Sense is built on Run, so each call is itself a REQUEST
 * SENSE that advances the tag and consumes pending sense.
 */
#include "bot_host.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/byte_order.h"

namespace kestrix::gadget::test {

reader::Reader ReaderWithSlots(std::size_t slots) {
    reader::Reader reader;
    reader.slots.clear();
    // Slots are named by letters starting at 'E', so 17 slots run from 'E' to 'U'. The defaults
    // are cleared first so the count is exact.
    for (std::size_t i = 0; i < slots; ++i) reader.slots.push_back(static_cast<char>('E' + i));
    return reader;
}

BotHost::BotHost(reader::Reader reader, PowerOn powerOn) {
    ReaderUnits::MakeResult made = ReaderUnits::Make(std::move(reader), powerOn);
    // A failed Make is recorded as a test failure carrying Make's error text.
    EXPECT_TRUE(made.units) << made.error;
    units_ = std::move(made.units);
    device_ = std::make_unique<BotDevice>(*units_, pipes_);
}

Exchange BotHost::Run(Bytes cdb, Flow flow, std::uint32_t length, Bytes dataOut, std::uint8_t lun) {
    CommandBlockWrapper wrapper;
    // Tags start at 0x1000 and count up, so each exchange carries its own tag.
    wrapper.tag = nextTag_++;
    wrapper.transferLength = length;
    wrapper.flow = flow;
    wrapper.lun = lun;
    wrapper.cbLength = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), wrapper.cb.begin());
    const auto bytes = EncodeCbw(wrapper);
    // Counts taken before sending let Collect return only this command's output and events.
    const std::size_t sentBefore = pipes_.sent.size();
    const std::size_t eventsBefore = pipes_.events.size();
    pipes_.HostSends(Bytes(bytes.begin(), bytes.end()));
    // The data-out bytes are queued after the wrapper, and only when there are some, because the
    // device reads the wrapper first.
    if (!dataOut.empty()) pipes_.HostSends(std::move(dataOut));
    return Collect(device_->ServeNext(), sentBefore, eventsBefore);
}

// Unlike Run, this does no encoding, so any byte count or content reaches the device.
Exchange BotHost::RunRaw(Bytes wrapper) {
    const std::size_t sentBefore = pipes_.sent.size();
    const std::size_t eventsBefore = pipes_.events.size();
    pipes_.HostSends(std::move(wrapper));
    return Collect(device_->ServeNext(), sentBefore, eventsBefore);
}

Exchange BotHost::Collect(ServeResult result, std::size_t sentBefore, std::size_t eventsBefore) {
    Exchange exchange;
    exchange.result = result;
    std::vector<Bytes> sent(pipes_.sent.begin() + static_cast<std::ptrdiff_t>(sentBefore),
                            pipes_.sent.end());
    // The last piece counts as a status wrapper only if it has the status size and signature.
    // Otherwise status stays empty and every piece is treated as data, as with the malformed
    // wrappers.
    if (!sent.empty() && sent.back().size() == csw::Size &&
        core::GetLe32(sent.back(), csw::SignatureOffset) == csw::Signature) {
        exchange.tag = core::GetLe32(sent.back(), csw::TagOffset);
        exchange.residue = core::GetLe32(sent.back(), csw::ResidueOffset);
        exchange.status = static_cast<CommandStatus>(sent.back()[csw::StatusOffset]);
        sent.pop_back();
    }
    // The remaining pieces are joined in the order sent.
    for (const Bytes& piece : sent)
        exchange.dataIn.insert(exchange.dataIn.end(), piece.begin(), piece.end());
    exchange.events.assign(pipes_.events.begin() + static_cast<std::ptrdiff_t>(eventsBefore),
                           pipes_.events.end());
    return exchange;
}

std::string BotHost::Sense(std::uint8_t lun) {
    // Asks for 18 bytes. Bytes 12 and 13 need at least 14, or a placeholder text is returned.
    const Exchange exchange = Run({0x03, 0, 0, 0, 18, 0}, Flow::In, 18, {}, lun);
    if (exchange.dataIn.size() < 14) return "no sense data";
    char text[16];
    // The key is the low nibble of byte 2, so key 5, 0x20, 0x00 gives "05/20/00": 8 characters
    // plus the terminator fit in 16.
    std::snprintf(text, sizeof text, "%02x/%02x/%02x", exchange.dataIn[2] & 0x0F,
                  exchange.dataIn[12], exchange.dataIn[13]);
    return text;
}

Bytes Cdb12(std::uint8_t opcode, std::uint8_t sub) {
    // A zero-filled 12-byte block, so callers set only the bytes they need.
    Bytes cdb(12, 0);
    cdb[0] = opcode;
    cdb[1] = sub;
    return cdb;
}

Bytes ReadDeviceInfoCdb() {
    return {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};  // 0x80: the flag byte
}
Bytes JumpToIspCdb() {
    return {0x06, 0xBF, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};  // 0x08: the flag byte
}
Bytes GetIspStatusCdb() {
    return {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};  // 0x08: the flag byte
}

}  // namespace kestrix::gadget::test
