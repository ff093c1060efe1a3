/*
 * Checks how the front end turns a wanted reader name into one reader. KindOfName sorts a name by
 * its form. ResolveReader matches the name against the found readers and against the lettered
 * units that are not readers. ProbeMark and NoReaderText word why a unit was passed over.
 * ResolveReader gives either an index into the reader list or an error; for a name that matches
 * nothing, the error lists every reader found, one per line.
 */
#include "frontend/reader_choice.h"

#include <gtest/gtest.h>

namespace kestrix::frontend {
namespace {

// The cases show the rules. Digits, a dash and digits, with optional dot-separated digits after
// them, make a USB path. sg with digits, bare or at the end of a path, is a node. One letter, in
// either case and with or without a colon, is a letter. Anything else, such as 1-2. or EF:, is
// taken as a serial number.
TEST(ReaderChoice, TellsTheKindOfNameFromItsForm) {
    const struct {
        const char* wanted;
        NameKind kind;
    } cases[] = {
        {"2-1", NameKind::UsbPath},
        {"1-2.4", NameKind::UsbPath},
        {"12-10.3.1", NameKind::UsbPath},
        {"/dev/sg1", NameKind::Node},
        {"sg12", NameKind::Node},
        {"/tmp/x/dev/sg3", NameKind::Node},
        {"E:", NameKind::Letter},
        {"e", NameKind::Letter},
        {"E", NameKind::Letter},
        {"000000000001", NameKind::Serial},
        {"KX0000000002", NameKind::Serial},
        {"1-", NameKind::Serial},
        {"-1", NameKind::Serial},
        {"1-2..3", NameKind::Serial},
        {"1-2.", NameKind::Serial},
        {"sg", NameKind::Serial},
        {"sgx", NameKind::Serial},
        {"EF:", NameKind::Serial},
        {"1:", NameKind::Serial},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOfName(c.wanted), c.kind) << c.wanted;
}

// Readers 0 and 1 share a serial number, so that serial is ambiguous, while their USB paths,
// letters and nodes still tell them apart.
TEST(ReaderChoice, ResolvesOneReaderOrSaysWhichToChooseFrom) {
    const std::vector<ReaderEntry> readers = {
        {.serial = "000000000001",
         .letters = {'C', 'D'},
         .usbPath = "1-1",
         .nodes = {"/dev/sg1", "/dev/sg2"}},
        {.serial = "000000000001", .letters = {'E'}, .usbPath = "2-1", .nodes = {"/dev/sg3"}},
        {.serial = "KX0000000009", .letters = {'G'}, .usbPath = "1-3.2", .nodes = {"/dev/sg5"}},
    };
    // F: is a storage unit that is not a reader. Naming its letter or its USB path therefore gives
    // a not-a-reader error instead of a no-reader one.
    linux_host::LetteredNode disk{.letter = 'F', .node = {}};
    disk.node.devicePath = "/dev/sg4";
    disk.node.usbPath = "3-1";
    const std::vector<linux_host::LetteredNode> units = {disk};
    const struct {
        const char* wanted;
        std::optional<std::size_t> index;
        const char* error;  // the start of the error
    } cases[] = {
        {"1-1", 0, ""},
        {"2-1", 1, ""},
        {"1-3.2", 2, ""},
        {"d:", 0, ""},
        {"E", 1, ""},
        {"/dev/sg2", 0, ""},
        {"sg5", 2, ""},
        {"KX0000000009", 2, ""},
        {"000000000001", std::nullopt,
         "the serial number \"000000000001\" is carried by 2 readers"},
        {"9-9", std::nullopt, "no reader is \"9-9\"; the readers found:"},
        {"Z:", std::nullopt, "no reader is \"Z:\""},
        {"F:", std::nullopt, "\"F:\" names F: /dev/sg4 (usb 3-1), which is not a card reader"},
        {"3-1", std::nullopt, "\"3-1\" names F: /dev/sg4 (usb 3-1), which is not a card reader"},
        {"1-1.1", std::nullopt, "no reader is \"1-1.1\""},
    };
    // d: resolves to reader 0 through its second letter D, given in lower case. 1-1.1 shows that a
    // USB path must match exactly; a port below 1-1 does not count.
    for (const auto& c : cases) {
        const ReaderResolution resolution = ResolveReader(c.wanted, readers, units);
        EXPECT_EQ(resolution.index, c.index) << c.wanted;
        EXPECT_TRUE(resolution.error.starts_with(c.error)) << c.wanted << ": " << resolution.error;
    }
    // The choices listed are the readers, one line each.
    EXPECT_EQ(ResolveReader("9-9", readers, units).error,
              "no reader is \"9-9\"; the readers found:\n"
              "  usb 1-1  C: D:  /dev/sg1 /dev/sg2  serial \"000000000001\"\n"
              "  usb 2-1  E:  /dev/sg3  serial \"000000000001\"\n"
              "  usb 1-3.2  G:  /dev/sg5  serial \"KX0000000009\"\n");
    EXPECT_EQ(ResolveReader("1-1", {}, {}).error,
              "no reader is \"1-1\"; no card reader was found\n");
}

// The 28-character identity appears in the OtherIdentity mark split into fields of 8, 16 and 4
// characters.
TEST(ReaderChoice, MarksSayWhyAUnitIsNotAReader) {
    device::DriveProbe probe{.letter = 'F'};
    const std::string identity = "QEMU    QEMU HARDDISK   2.5+";
    std::copy(identity.begin(), identity.end(), probe.identity.begin());
    const struct {
        device::ProbeOutcome outcome;
        const char* mark;
    } cases[] = {
        {device::ProbeOutcome::Reader, "reader"},
        {device::ProbeOutcome::OpenFailed, "not usable: it could not be opened"},
        {device::ProbeOutcome::NoInquiryAnswer, "not a reader: it did not answer INQUIRY"},
        {device::ProbeOutcome::OtherIdentity,
         "not a reader: its inquiry identity \"QEMU    \" \"QEMU HARDDISK   \" \"2.5+\" is "
         "neither the FA_ nor the FB_ identity of DEVICE.TXT"},
        {device::ProbeOutcome::NoInformationAnswer,
         "not a reader: it did not answer the reader's information command"},
    };
    for (const auto& c : cases) {
        probe.outcome = c.outcome;
        EXPECT_EQ(ProbeMark(probe), c.mark);
    }
    // With no probes and no units, the text depends only on the flag: true adds that no USB
    // storage unit is attached.
    EXPECT_EQ(NoReaderText({}, {}, true),
              "no card reader found: no USB storage unit is attached\n");
    EXPECT_EQ(NoReaderText({}, {}, false), "no card reader found\n");
    probe.outcome = device::ProbeOutcome::NoInformationAnswer;
    // Once a unit has been probed, the text lists it by letter together with its mark.
    EXPECT_EQ(NoReaderText({probe}, {}, false),
              "no card reader found; what was found:\n"
              "  F: not a reader: it did not answer the reader's information command\n");
}

}  // namespace
}  // namespace kestrix::frontend
