#!/usr/bin/env bash
# The kernel test: a small Linux guest under QEMU (software emulation) whose own usb-storage
# driver finds USB storage, and kestrix-cli --real working on it. One guest boot per scenario:
#   session  kestrix-gadget presents the reader of reader.json through FunctionFS and
#            dummy_hcd; whole sessions on its SCSI generic node must give the reports, dialog
#            boxes, end state and flash of the same sessions on the simulated host.
#   readers  two readers on two buses, with distinct and with identical serial numbers: both
#            listed and counted, one programmed by --reader, the other untouched, and nothing
#            programmed when it is not clear which reader is meant; then `batch isp` programs
#            both at once, with numbers of their own, a ledger row each and the flashes the
#            same batch gives on the simulated host (check_readers.sh).
#   storage  QEMU's USB disk and the kernel's mass-storage function: not readers, refused,
#            sent nothing but INQUIRY and the information read, their files unchanged
#            (check_storage.sh).
# Usage: run_kernel_test.sh KESTRIX_GADGET KESTRIX_CLI WORK_DIR [SCENARIO]
# The kernel is kept in WORK_DIR/kernel, each scenario's files in WORK_DIR/SCENARIO.
# Exit: 0 all as expected, 1 a difference or the guest failed, 77 (skipped) when QEMU or the
# guest kernel cannot be had here. KESTRIX_KERNEL_MODE=probe boots the guest with sg3-utils
# only.
set -euo pipefail
SKIP=77
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
gadget=$1
cli=$2
work=$3
mode=${KESTRIX_KERNEL_MODE:-${4:-session}}
case $mode in
    session | readers | storage | probe) ;;
    *)
        echo "run_kernel_test.sh: unknown scenario $mode" >&2
        exit 2
        ;;
esac
started=$(date +%s)

skip() {
    echo "SKIPPED: $*"
    exit $SKIP
}
fail() {
    echo "FAILED: $*"
    exit 1
}
elapsed() { echo "$(($(date +%s) - started))s"; }

command -v qemu-system-x86_64 >/dev/null ||
    skip "qemu-system-x86_64 is not installed (scripts/install-deps.sh installs qemu-system-x86)"
command -v cpio >/dev/null || skip "cpio is not installed"
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 ||
    skip "no static busybox at $busybox (install busybox-static)"

mkdir -p "$work/$mode"
base=$(cd "$work" && pwd)
work=$base/$mode

# The guest kernel: whatever linux-image-amd64 depends on now, unpacked, never installed.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/.*Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -1)
[ -n "$package" ] || skip "the package manager knows no linux-image-amd64 (apt-get update?)"
kroot=$base/kernel/$package
if [ ! -d "$kroot/lib/modules" ]; then
    mkdir -p "$base/kernel"
    rm -rf "$base/kernel/download" && mkdir -p "$base/kernel/download"
    (cd "$base/kernel/download" && apt-get download "$package" >/dev/null 2>&1) ||
        skip "cannot download $package"
    rm -rf "$kroot.partial"
    dpkg-deb -x "$base/kernel/download/${package}"_*.deb "$kroot.partial"
    mv "$kroot.partial" "$kroot"
    rm -rf "$base/kernel/download"
fi
kver=$(ls "$kroot/lib/modules" | head -1)
moddir=$kroot/lib/modules/$kver
vmlinuz=$kroot/boot/vmlinuz-$kver
[ -f "$vmlinuz" ] || fail "$package holds no $vmlinuz"
echo "guest kernel $kver ($(elapsed))"

# The initramfs: busybox, the modules in load order, our programs with their libraries, the
# reader files and a copy of the demo working files.
initrd=$work/initrd
rm -rf "$initrd"
mkdir -p "$initrd"/{bin,lib,lib64,modules,test/demo,proc,sys,dev,tmp,work}
cp "$busybox" "$initrd/bin/busybox"
cp "$here/guest_init.sh" "$initrd/init"
chmod +x "$initrd/init"

# A module's file, unpacked when the kernel package compresses its modules.
module_file() { # path output
    case $1 in
        *.xz) xz -dc "$1" >"$2" ;;
        *.zst) zstd -qdc "$1" >"$2" ;;
        *.gz) gzip -dc "$1" >"$2" ;;
        *) cp "$1" "$2" ;;
    esac
}
# The package comes without modules.dep: each module names what it needs in its modinfo.
declare -A path_of=() seen=()
while read -r file; do
    base=$(basename "$file")
    base=${base%%.ko*}
    path_of[${base//-/_}]=$file
done < <(find "$moddir/kernel" -name '*.ko*')
order=()
add_module() { # name
    local name=${1//-/_}
    [ -z "${seen[$name]:-}" ] || return 0
    seen[$name]=1
    local file=${path_of[$name]:-}
    if [ -z "$file" ]; then
        tr - _ <"$moddir/modules.builtin" | grep -q "/$name\.ko" && return 0
        case $name in crc*) return 0 ;; esac
        fail "the guest kernel has no module $name"
    fi
    local unpacked=$initrd/modules/$name.ko dependency
    module_file "$file" "$unpacked"
    for dependency in $(grep -a -o 'depends=[A-Za-z0-9_,-]*' "$unpacked" | head -1 | cut -d= -f2 | tr , ' '); do
        add_module "$dependency"
    done
    order+=("$name")
}
# The crc algorithms the SCSI disk driver asks for by name come first.
modules="crct10dif_generic crc64_rocksoft_generic configfs libcomposite usb_f_fs dummy_hcd"
modules="$modules usb-storage sg sd_mod"
# QEMU's xHCI controller with its USB disk, and the virtio disk behind the mass-storage function.
[ "$mode" = storage ] && modules="$modules usb_f_mass_storage xhci_pci virtio_pci virtio_blk"
for name in $modules; do
    add_module "$name"
done
printf '%s\n' "${order[@]}" >"$initrd/test/modules.order"

copy_libraries() { # file: the libraries it needs
    local library
    for library in $(ldd "$1" | grep -o '/[^ ]*'); do
        case $library in
            */ld-linux*) cp -L "$library" "$initrd/lib64/" ;;
            *) cp -L "$library" "$initrd/lib/" ;;
        esac
    done
}
copy_program() { # program [name]
    local target=$initrd/test/${2:-$(basename "$1")}
    if command -v strip >/dev/null; then strip --strip-debug -o "$target" "$1"; else cp "$1" "$target"; fi
    copy_libraries "$1"
}
copy_program "$gadget" kestrix-gadget
copy_program "$cli" kestrix-cli
# kestrix-cli loads SQLite itself when it keeps a ledger (the batch scenario records its units).
sqlite=$(PATH=$PATH:/sbin:/usr/sbin ldconfig -p | awk '/^[[:space:]]*libsqlite3\.so\.0 .*x86-64/ && !found { print $NF; found = 1 }')
[ -n "$sqlite" ] || { echo "libsqlite3.so.0 is not installed (Debian: libsqlite3-0)" >&2; exit 1; }
cp -L "$sqlite" "$initrd/lib/"
copy_libraries "$sqlite"
if [ "$mode" = probe ]; then
    for tool in sg_inq sg_raw; do
        command -v $tool >/dev/null || skip "probe mode needs $tool (sg3-utils)"
        copy_program "$(command -v $tool)"
    done
fi
cp "$here/reader.json" "$here/reader-verify-fails.json" "$here/reader-serial2.json" "$initrd/test/"
cp "$root"/demo/DEVICE.TXT "$root"/demo/SERIAL.TXT "$root"/demo/FW2044.* "$initrd/test/demo/"
(cd "$initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"
echo "initramfs $(du -k "$work/initrd.gz" | cut -f1) KiB ($(elapsed))"

# The storage scenario's disks: files with a known pattern that must come back unchanged.
devices=()
declare -A disk_sum=()
if [ "$mode" = storage ]; then
    command -v sha256sum >/dev/null || skip "sha256sum is not installed"
    for disk in usb-disk function-disk; do
        (yes "kestrix kernel test: $disk must stay as it is" || true) | head -c $((4 << 20)) \
            >"$work/$disk.img"
        disk_sum[$disk]=$(sha256sum <"$work/$disk.img")
    done
    devices=(-device "qemu-xhci,id=xhci"
        -drive "if=none,id=stick,format=raw,file=$work/usb-disk.img"
        -device "usb-storage,bus=xhci.0,drive=stick"
        -drive "if=virtio,format=raw,file=$work/function-disk.img")
fi

# The guest: its console on the first serial port, the results on the second.
rm -f "$work/console.log" "$work/results.txt"
booted=$(date +%s)
timeout 170 qemu-system-x86_64 -accel tcg,thread=multi -smp 2 -m 512 -nodefaults -no-user-config \
    -display none -no-reboot -kernel "$vmlinuz" -initrd "$work/initrd.gz" "${devices[@]}" \
    -append "console=ttyS0 quiet panic=-1 kestrix.mode=$mode" \
    -serial "file:$work/console.log" -serial "file:$work/results.txt" </dev/null ||
    echo "qemu ended with $?"
echo "guest ran $(($(date +%s) - booted))s ($(elapsed))"
grep -a "^GUEST" "$work/console.log" | tr -d '\r' || true
grep -qa "ALL DONE" "$work/results.txt" 2>/dev/null ||
    { tail -40 "$work/console.log"; fail "the guest did not finish (log: $work/console.log)"; }

guest=$work/guest
rm -rf "$guest" && mkdir -p "$guest"
tr -d '\r' <"$work/results.txt" | awk -v dir="$guest" '
    /^BEGIN / { name = $2; file = dir "/" name ".b64"; printf "" > file; next }
    /^END / { close(file); name = ""; next }
    name != "" { print >> file }'
for encoded in "$guest"/*.b64; do base64 -d "$encoded" >"${encoded%.b64}" && rm "$encoded"; done

if [ "$mode" = probe ]; then
    cat "$guest/probe.txt"
    exit 0
fi
case $mode in
    readers) exec "$here/check_readers.sh" "$guest" "$started" "$cli" "$work/simulated" ;;
    storage)
        # The backing files as QEMU left them when the guest shut down.
        for disk in "${!disk_sum[@]}"; do
            if [ "$(sha256sum <"$work/$disk.img")" = "${disk_sum[$disk]}" ]; then
                echo "$disk.img unchanged"
            else
                echo "$disk.img CHANGED"
            fi
        done >"$guest/backing-files.txt"
        exec "$here/check_storage.sh" "$guest" "$started"
        ;;
esac
exec "$here/compare_sessions.sh" "$cli" "$guest" "$work/simulated" "$started"
