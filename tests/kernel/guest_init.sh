#!/bin/busybox sh
# PID 1 of the kernel test's guest. A user-space card reader (kestrix-gadget on FunctionFS,
# bound to dummy_hcd's device side) is found by the guest's own usb-storage driver, and
# kestrix-cli --real runs whole sessions against its SCSI generic node. Results go to the
# second serial port as base64 blocks between BEGIN and END lines; progress to the console.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp && mount -t tmpfs tmp /tmp
export LD_LIBRARY_PATH=/lib
export PATH=/bin:/test
results=/dev/ttyS1
up() { cut -d' ' -f1 /proc/uptime; }
say() { echo "GUEST [$(up)s] $*"; }
finish() { say "done"; sync; poweroff -f; }

mode=$(sed -n 's/.*kestrix.mode=\([a-z]*\).*/\1/p' /proc/cmdline)
for m in $(cat /test/modules.order); do
    param=
    [ "$m" = usb_storage ] && param=delay_use=0
    # Two device controllers, each with its own host bus, for two readers.
    [ "$m" = dummy_hcd ] && [ "$mode" = readers ] && param=num=2
    insmod "/modules/$m.ko" $param 2>/tmp/insmod.err || say "insmod $m failed: $(cat /tmp/insmod.err)"
done
mount -t configfs none /sys/kernel/config || say "configfs mount failed"
udc=$(ls /sys/class/udc 2>/dev/null | head -1)
[ -n "$udc" ] || { say "no USB device controller"; finish; }

emit() { # name file
    echo "BEGIN $1" >"$results"
    if [ -f "$2" ]; then base64 "$2" >"$results"; fi
    echo "END $1" >"$results"
}

sg_node() { ls /sys/class/scsi_generic 2>/dev/null | head -1; }
sg_count() { ls /sys/class/scsi_generic 2>/dev/null | wc -l; }
# Waits until there are N SCSI generic nodes; at most 20 s.
wait_nodes() {
    i=0
    while [ "$(sg_count)" -lt "$1" ] && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    sleep 1
    [ "$(sg_count)" -ge "$1" ]
}
# Waits until a SCSI generic node is there (or gone, with "gone"); at most 20 s.
wait_node() {
    i=0
    while [ $i -lt 200 ]; do
        n=$(sg_node)
        if [ "$1" = gone ]; then [ -z "$n" ] && return 0; else [ -n "$n" ] && { sleep 1; return 0; }; fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

gadget_pid=
start_gadget() { # log, then kestrix-gadget's arguments
    log=$1
    shift
    kestrix-gadget --configfs --udc "$udc" --verbose "$@" 2>>"$log" &
    gadget_pid=$!
    wait_node present || say "no SCSI generic node appeared"
    say "reader on /dev/$(sg_node)"
}
stop_gadget() {
    kill -TERM "$gadget_pid" 2>/dev/null
    wait "$gadget_pid"
    say "kestrix-gadget exited with $?"
    wait_node gone || say "the SCSI generic node stayed"
}

# The whole session: ISP, a replug (the reader restarts from its saved flash), GetInfo, Verify.
session() {
    say "session: start"
    mkdir -p /work/session && cp /test/demo/* /work/session/
    start_gadget /tmp/gadget-session.log --reader /test/reader.json --save-flash /tmp/flash.bin
    mkfifo /tmp/enter
    exec 3<>/tmp/enter
    kestrix-cli --real --workdir /work/session --json --state /tmp/session-state.json \
        isp-ena isp replug getinfo verify <&3 >/tmp/session.jsonl 2>/tmp/session.err &
    cli=$!
    i=0
    while ! grep -q "unplug the readers" /tmp/session.jsonl 2>/dev/null; do
        kill -0 $cli 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
        [ $i -lt 600 ] || break
    done
    say "session: replug"
    stop_gadget
    cp /tmp/flash.bin /tmp/flash-after-isp.bin
    start_gadget /tmp/gadget-session.log --reader /test/reader.json --load-flash /tmp/flash.bin \
        --save-flash /tmp/flash.bin
    echo >&3
    wait $cli
    echo $? >/tmp/session.rc
    exec 3>&-
    stop_gadget
    say "session: kestrix-cli exited with $(cat /tmp/session.rc)"
    emit session.jsonl /tmp/session.jsonl
    emit session.err /tmp/session.err
    emit session.rc /tmp/session.rc
    emit session-state.json /tmp/session-state.json
    emit session-SERIAL.TXT /work/session/SERIAL.TXT
    emit flash-after-isp.bin /tmp/flash-after-isp.bin
    emit flash.bin /tmp/flash.bin
    emit gadget-session.log /tmp/gadget-session.log
}

# A reader whose ISP status answers 0x33 three times: the ISP run fails.
failure() {
    say "failure: start"
    mkdir -p /work/failure && cp /test/demo/* /work/failure/
    start_gadget /tmp/gadget-failure.log --reader /test/reader-verify-fails.json \
        --save-flash /tmp/failure-flash.bin
    kestrix-cli --real --workdir /work/failure --json --state /tmp/failure-state.json \
        isp-ena isp </dev/null >/tmp/failure.jsonl 2>/tmp/failure.err
    echo $? >/tmp/failure.rc
    stop_gadget
    say "failure: kestrix-cli exited with $(cat /tmp/failure.rc)"
    emit failure.jsonl /tmp/failure.jsonl
    emit failure.err /tmp/failure.err
    emit failure.rc /tmp/failure.rc
    emit failure-state.json /tmp/failure-state.json
    emit failure-flash.bin /tmp/failure-flash.bin
    emit gadget-failure.log /tmp/gadget-failure.log
}

# Without kestrix-cli --real: only show that the reader comes up and answers.
probe() {
    say "probe: start"
    start_gadget /tmp/gadget-probe.log --reader /test/reader.json
    node=/dev/$(sg_node)
    {
        sg_inq "$node"
        echo "--- the information block"
        sg_raw -r 528 "$node" 06 05 00 00 00 00 00 00 80 00 00 00
        echo "--- an unknown opcode"
        sg_raw "$node" c7 00 00 00 00 00 00 00 00 00 00 00
        echo "--- an ISP block read as data-in: a phase error, then the host resets the device"
        sg_raw -r 512 "$node" 06 b1 00 00 00 02 01 00 00 00 00 00
        echo "--- after the reset"
        sg_raw -r 528 "$node" 06 05 00 00 00 00 00 00 80 00 00 00
    } >/tmp/probe.txt 2>&1
    dmesg | grep -iE "usb|sd |scsi" | tail -15 >>/tmp/probe.txt
    stop_gadget
    emit probe.txt /tmp/probe.txt
    emit gadget-probe.log /tmp/gadget-probe.log
}

# Runs kestrix-cli NAME ARGUMENTS...: its output, errors and exit code go to /tmp/NAME.*.
cli() {
    name=$1
    shift
    kestrix-cli "$@" </dev/null >"/tmp/$name.out" 2>"/tmp/$name.err"
    echo $? >"/tmp/$name.rc"
    say "$name: kestrix-cli exited with $(cat "/tmp/$name.rc")"
}
emit_cli() { # name
    emit "$1.out" "/tmp/$1.out"
    emit "$1.err" "/tmp/$1.err"
    emit "$1.rc" "/tmp/$1.rc"
}

# Two readers on two buses (one per dummy_hcd controller), each from its own reader file: the
# technician lists them, asks for their information, and programs one of them by USB path.
# Programming without saying which, or naming a reader that is not there, must be refused.
reader_pair() { # label reader-file-0 reader-file-1
    label=$1
    say "$label: start"
    work=/work/$label
    mkdir -p "$work" && cp /test/demo/* "$work/"
    pids=
    for n in 0 1; do
        file=$2
        [ $n = 1 ] && file=$3
        kestrix-gadget --configfs --udc "dummy_udc.$n" --name "reader$n" --verbose --reader "$file" \
            --save-flash "/tmp/$label-flash$n.bin" 2>>"/tmp/$label-gadget$n.log" &
        pids="$pids $!"
        # The USB path of the reader on controller n: the root hub of dummy_hcd.n, port 1.
        bus=$(ls -d /sys/devices/platform/dummy_hcd.$n/usb* 2>/dev/null | head -1)
        echo "${bus##*/usb}-1" >"/tmp/$label-path$n"
    done
    wait_nodes 2 || say "$label: the readers' SCSI generic nodes did not both appear"
    for n in 0 1; do cp "/tmp/$label-flash$n.bin" "/tmp/$label-flash$n-before.bin"; done
    cp "$work/SERIAL.TXT" "/tmp/$label-serial-before.txt"
    cli "$label-list" --real --workdir "$work" --list-drives
    cli "$label-getinfo" --real --workdir "$work" --json getinfo
    cli "$label-unchosen" --real --workdir "$work" --json isp-ena isp
    cli "$label-absent" --real --workdir "$work" --json --reader 9-9 isp-ena isp
    for n in 0 1; do cp "/tmp/$label-flash$n.bin" "/tmp/$label-flash$n-refused.bin"; done
    cp "$work/SERIAL.TXT" "/tmp/$label-serial-refused.txt"
    cli "$label-chosen" --real --workdir "$work" --json --reader 2-1 isp-ena isp
    for n in 0 1; do cp "/tmp/$label-flash$n.bin" "/tmp/$label-flash$n-chosen.bin"; done
    if [ "$label" = distinct ]; then
        # Both readers at once: each gets a number of its own and a row in the ledger.
        cp "$work/SERIAL.TXT" "/tmp/$label-serial-batch.txt"
        cli "$label-batch" batch isp --real --workdir "$work" --json
        for n in 0 1; do cp "/tmp/$label-flash$n.bin" "/tmp/$label-flash$n-batch.bin"; done
    fi
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid"; done
    wait_node gone || say "$label: a SCSI generic node stayed"
    for name in list getinfo unchosen absent chosen; do emit_cli "$label-$name"; done
    for n in 0 1; do
        for stage in before refused; do emit "$label-flash$n-$stage.bin" "/tmp/$label-flash$n-$stage.bin"; done
        emit "$label-flash$n.bin" "/tmp/$label-flash$n-chosen.bin"
        emit "$label-path$n" "/tmp/$label-path$n"
        emit "$label-gadget$n.log" "/tmp/$label-gadget$n.log"
    done
    emit "$label-serial-before.txt" "/tmp/$label-serial-before.txt"
    emit "$label-serial-refused.txt" "/tmp/$label-serial-refused.txt"
    emit "$label-serial-after.txt" "$work/SERIAL.TXT"
    if [ "$label" = distinct ]; then
        emit_cli "$label-batch"
        for n in 0 1; do emit "$label-flash$n-batch.bin" "/tmp/$label-flash$n-batch.bin"; done
        emit "$label-serial-batch.txt" "/tmp/$label-serial-batch.txt"
        emit "$label-ledger.db" "$work/kestrix.db"
    fi
}

readers() {
    reader_pair distinct /test/reader.json /test/reader-serial2.json
    reader_pair identical /test/reader.json /test/reader.json
}

# USB storage that is not a card reader: QEMU's own USB disk (on its xHCI controller) and the
# kernel's mass-storage function on dummy_hcd, backed by the guest's virtio disk and claiming
# a factory-fresh reader's inquiry identity. kestrix-cli must list both as not readers and
# refuse to work on them, sending nothing but INQUIRY and the one information read.
storage() {
    say "storage: start"
    g=/sys/kernel/config/usb_gadget/disk
    mkdir -p $g/strings/0x409 $g/functions/mass_storage.0 $g/configs/c.1/strings/0x409
    echo 0x1d6b >$g/idVendor
    echo 0x0104 >$g/idProduct
    echo "Kestrix test" >$g/strings/0x409/manufacturer
    echo "Mass storage function" >$g/strings/0x409/product
    echo "MS0000000001" >$g/strings/0x409/serialnumber
    echo "storage" >$g/configs/c.1/strings/0x409/configuration
    echo 1 >$g/functions/mass_storage.0/lun.0/removable
    echo /dev/vda >$g/functions/mass_storage.0/lun.0/file || say "storage: no backing disk /dev/vda"
    # The factory-fresh reader's identity: vendor blank, product "USB Reader", revision 01.A.
    printf '        USB Reader      01.A' >$g/functions/mass_storage.0/lun.0/inquiry_string ||
        say "storage: the function takes no inquiry_string"
    ln -s $g/functions/mass_storage.0 $g/configs/c.1/
    echo "$udc" >$g/UDC || say "storage: binding the mass-storage function failed"
    wait_nodes 2 || say "storage: the two disks' SCSI generic nodes did not both appear"
    work=/work/storage
    mkdir -p "$work" && cp /test/demo/* "$work/"
    cli storage-list --real --workdir "$work" --list-drives
    cli storage-getinfo --real --workdir "$work" --json --trace /tmp/storage-getinfo.trace getinfo
    cli storage-isp --real --workdir "$work" --json --trace /tmp/storage-isp.trace isp-ena isp
    cli storage-verify --real --workdir "$work" --json --trace /tmp/storage-verify.trace verify
    echo "" >$g/UDC
    rm $g/configs/c.1/mass_storage.0
    rmdir $g/configs/c.1/strings/0x409 $g/configs/c.1 $g/functions/mass_storage.0 \
        $g/strings/0x409 $g
    for name in list getinfo isp verify; do emit_cli "storage-$name"; done
    for name in getinfo isp verify; do emit "storage-$name.trace" "/tmp/storage-$name.trace"; done
    emit storage-serial-after.txt "$work/SERIAL.TXT"
    sync
}

say "kernel $(uname -r), mode $mode, controller $udc"
case $mode in
    probe) probe ;;
    readers) readers ;;
    storage) storage ;;
    *) session; failure ;;
esac
echo "ALL DONE" >"$results"
finish
