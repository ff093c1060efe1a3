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

for m in $(cat /test/modules.order); do
    param=
    [ "$m" = usb_storage ] && param=delay_use=0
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

mode=$(sed -n 's/.*kestrix.mode=\([a-z]*\).*/\1/p' /proc/cmdline)
say "kernel $(uname -r), mode $mode, controller $udc"
case $mode in
    probe) probe ;;
    *) session; failure ;;
esac
echo "ALL DONE" >"$results"
finish
