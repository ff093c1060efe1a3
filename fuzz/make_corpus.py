#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/, one folder per fuzz target, from the files and
cases the tests use. Run from the top of the tree; the output is committed."""
import pathlib
import shutil
import struct

top = pathlib.Path(__file__).resolve().parent.parent
corpus = top / "fuzz" / "corpus"


def folder(name):
    path = corpus / name
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def write(path, data):
    path.write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))


worlds = sorted((top / "tests" / "golden" / "worlds").glob("*.json"))[:8] + sorted(
    (top / "examples").glob("*.json"))

# World files, parsed from memory and loaded from disk; one names a firmware file beside it.
for target in ("world_fuzz", "world_file_fuzz"):
    out = folder(target)
    for world in worlds:
        shutil.copy(world, out / world.name)
firmware_world = ('{"os": "winxp", "drives": ["C"], "devices": [{"hardwareCode": "204441", '
                  '"firmwareFile": "fw.bin"}]}')
write(corpus / "world_file_fuzz" / "firmware-file.json",
      firmware_world.encode() + b"\n\0" + (top / "demo" / "FW2044.BIN").read_bytes()[:512])

out = folder("device_txt_fuzz")
for source in (top / "demo" / "DEVICE.TXT", top / "examples" / "DEVICE.TXT"):
    shutil.copy(source, out / (source.parent.name + "-DEVICE.TXT"))

# Command lines of the three front ends, NUL-separated.
out = folder("options_fuzz")
command_lines = [
    ["--world", "w.json", "--workdir", "demo", "--json", "--state", "s.json", "isp-ena", "isp"],
    ["--real", "--list-drives"],
    ["--trace", "t.jsonl", "device=1", "driver=QX20DISK.PDR", "replug", "verify"],
    ["--screenshot", "shots", "getinfo", "userispinfo", "close"],
    ["--reader", "r.json", "--ffs", "/dev/ffs-kestrix", "--verbose"],
    ["--world", "w.json", "--index", "2", "--configfs", "--udc", "dummy_udc.0", "--name", "b1",
     "--load-flash", "f.bin", "--save-flash", "f.bin"],
    ["isp", "--world", "w.json", "--reader", "E:", "--reader", "2-1", "--timeout", "30", "--json",
     "--ledger", "kestrix.db", "--station", "bench-3"],
]
for index, line in enumerate(command_lines):
    write(out / f"line{index}", "\0".join(line))


# kestrix-ledger's command lines, NUL-separated.
out = folder("ledger_options_fuzz")
ledger_lines = [
    ["--ledger", "kestrix.db", "list", "--from", "2026-12-13", "--to", "2026-12-13T14:00"],
    ["summary", "--station=bench-3", "--outcome", "failed", "--operation", "isp"],
    ["export", "--format", "csv", "--output", "runs.csv", "--from", "2026-12-13 08:42:59"],
    ["find", "0A970F120034"],
    ["report", "--html", "shift.html", "--to", "2026-12-13T08:42:59.123Z"],
    ["list", "--from", "2026-02-29", "--to", "2026-12-13T24:00"],
]
for index, line in enumerate(ledger_lines):
    write(out / f"line{index}", "\0".join(line))


def cbw(tag, length, data_in, lun, cdb):
    flags = 0x80 if data_in else 0
    return (struct.pack("<IIIBBB", 0x43425355, tag, length, flags, lun, len(cdb)) +
            bytes(cdb) + bytes(16 - len(cdb)))


def transfer(data):
    return b"T" + struct.pack("<H", len(data)) + data


def setup(request_type, request, value, index, length):
    return b"S" + struct.pack("<BBHHH", request_type, request, value, index, length)


def cdb12(*head):
    return list(head) + [0] * (12 - len(head))


# Bulk-Only sessions as the gadget tests run them: INQUIRY, REQUEST SENSE, the device
# information read, an ISP block of one unit with its data, Get Max LUN and a reset.
out = folder("gadget_bot_fuzz")
sessions = {
    "inquiry": bytes([1]) + setup(0xA1, 0xFE, 0, 0, 1) +
    transfer(cbw(1, 36, True, 0, [0x12, 0, 0, 0, 36, 0])) +
    transfer(cbw(2, 18, True, 1, [0x03, 0, 0, 0, 18, 0])),
    "device-info": bytes([0]) + transfer(cbw(7, 528, True, 0, cdb12(0x06, 0x05))) +
    transfer(cbw(8, 0, False, 0, [0x1E, 0, 0, 0, 1, 0])),
    "isp-block": bytes([0]) + transfer(cbw(9, 0, False, 0, cdb12(0x06, 0xBF))) +
    transfer(cbw(10, 512, False, 0, cdb12(0x06, 0xB1, 0, 0, 0x00, 0x02, 1))) +
    transfer(bytes(range(256)) * 2) + setup(0x21, 0xFF, 0, 0, 0),
    "bad-wrapper": bytes([3]) + transfer(b"USBC" + bytes(20)) + setup(0x21, 0xFF, 0, 0, 0) +
    transfer(cbw(11, 36, True, 3, [0x12, 0, 0, 0, 36, 0])),
}
for name, data in sessions.items():
    write(out / name, data)

# SG_IO: the information read of the pass-through tests, answered whole, with sense after a
# CHECK CONDITION, with an adapter failure and with EINTR.
info_read_header = bytes([
    0x2C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0C, 0x18, 0x01, 0x00, 0x00, 0x00,
    0x10, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
    0x30, 0x00, 0x00, 0x00, 0x06, 0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
    0x77, 0x88, 0x99, 0xAA, 0x00, 0x00, 0x00, 0x00])
request = info_read_header + bytes([0xEE] * (80 + 528 - len(info_read_header)))
sense = bytes([0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0])


def sg_answer(output, errno, status, host, driver, resid, sense_bytes, data_in):
    return (struct.pack("<H", len(request)) + request + struct.pack("<H", output) +
            struct.pack("<BBHHi", errno, status, host, driver, resid) +
            bytes([len(sense_bytes)]) + sense_bytes + data_in)


out = folder("sg_answer_fuzz")
write(out / "info-read", sg_answer(0, 0, 0, 0, 0, 0, b"", bytes(range(256)) * 2 + bytes(16)))
write(out / "check-condition", sg_answer(0, 0, 2, 0, 0x08, 528, sense, b""))
write(out / "host-failure", sg_answer(700, 0, 0, 0x01, 0, 0, b"", b""))
write(out / "interrupted", sg_answer(0, 4, 0, 0, 0, 16, b"", bytes(528)))

# sysfs trees: the units of the Linux host tests.
out = folder("sysfs_nodes_fuzz")
trees = {
    "one-reader": "1-2|6|0|KESTRIX |USB Reader      |4b58|0101|08|512|240|sdb|sg2|L\n",
    "two-luns-and-a-disk": "1-2.4|6|0|KESTRIX |USB Reader      |4b58|0101|08|512|240|sdb|sg2|L\n"
                           "1-2.4|6|1|KESTRIX |USB Reader      |4b58|0101|08|||sdc|sg3|L\n"
                           "|0|0|ATA     |Disk            ||||||sda|sg0|L\n",
    "broken-links": "1-3|7|0|KESTRIX |USB Reader      |4b58|0101|08|512|240|sdd|sg4|D\n"
                    "1-4|8|0|KESTRIX |USB Reader      |zz|0101|09|x|y||sg5|O\n",
}
for name, text in trees.items():
    write(out / name, text)

# kestrix-image: show the demo image with its string address file; make with number options.
out = folder("image_tool_fuzz")
write(out / "show-demo", b"\0" + (top / "demo" / "FW2044.BIN").read_bytes() + b"\n\0" +
      (top / "demo" / "FW2044.adr").read_bytes())
write(out / "show-image-only", b"\0" + (top / "demo" / "FW2044.BIN").read_bytes()[:600])
write(out / "make-coded", "\1" + "\0".join(["6/fe", "--length", "0x1000", "--string-area", "0x100",
                                            "--serial-factors", "3,26", "--plain", "0x200",
                                            "--bmpmap-offset", "0x400"]))
write(out / "make-kind1", "\1" + "\0".join(["1/fe", "--length", "512", "--string-area", "16"]))
write(out / "make-ms", "\1" + "\0".join(["ms", "--length", "32768"]))
