#!/usr/bin/env bash
# Our SG_IO path on a real Linux SCSI stack: boots Debian's kernel in qemu with two
# virtio-scsi disks (builder-made copier disks of 24 GiB and 3 TiB, sparse files), runs
# discvault-cli and a round-trip check through /dev/sg* in the guest, and checks what they
# printed: the partition lists must match those read from the same files on the host.
#   guest_sg_test.sh CLI GUEST_CHECK MAKE_COPIER_DISK WORKDIR
# Exit 0 passed, 1 failed, 77 skipped (qemu, busybox-static, cpio or the kernel package
# are not available here).
set -euo pipefail

cli=$1
check=$2
make_disk=$3
work=$4
mkdir -p "$work"
work=$(cd "$work" && pwd)

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (Debian: qemu-system-x86)"
command -v cpio >/dev/null || skip "cpio is not installed"
busybox=""
for b in /bin/busybox /usr/bin/busybox; do
  if [ -x "$b" ] && ! ldd "$b" >/dev/null 2>&1; then busybox=$b; break; fi
done
[ -n "$busybox" ] || skip "no statically linked busybox (Debian: busybox-static)"

# The kernel: Debian's, fetched once into the work folder.
kroot=$work/kernel
if ! ls "$kroot"/boot/vmlinuz-* >/dev/null 2>&1; then
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  [ -n "$package" ] || skip "the kernel package linux-image-amd64 is not known to apt here"
  rm -rf "$work/deb" && mkdir -p "$work/deb"
  (cd "$work/deb" && apt-get download "$package" >/dev/null 2>&1) || skip "cannot download $package"
  rm -rf "$kroot"
  dpkg-deb -x "$work"/deb/*.deb "$kroot" || skip "cannot unpack $package"
  rm -rf "$work/deb"
fi
kernel=$(ls "$kroot"/boot/vmlinuz-* | head -n1)
kversion=${kernel##*/vmlinuz-}
moddir=$kroot/lib/modules/$kversion

# Modules in load order, dependencies first (read from each module's own .modinfo, since
# the package ships no modules.dep).
declare -A modpath=()
while IFS= read -r path; do
  name=$(basename "$path" .ko)
  modpath[${name//-/_}]=$path
done < <(find "$moddir/kernel" -name '*.ko')
order=()
declare -A seen=()
add_module() {
  local name=${1//-/_}
  [ -n "${seen[$name]:-}" ] && return 0
  seen[$name]=1
  local path=${modpath[$name]:-}
  [ -n "$path" ] || return 0  # built into the kernel
  local deps
  deps=$(tr '\0' '\n' <"$path" | sed -n 's/^depends=//p' | head -n1)
  local d
  for d in ${deps//,/ }; do add_module "$d"; done
  order+=("$path")
}
# sd_mod comes last and separately: first the sg nodes alone, with the power-on UNIT
# ATTENTION still pending that the disk driver would otherwise have swallowed.
for m in virtio_pci virtio_scsi sg; do add_module "$m"; done
first_modules=("${order[@]}")
order=()
add_module sd_mod
later_modules=("${order[@]}")

# The initramfs: busybox, the modules, our two programs and their shared libraries.
root=$work/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,modules,modules-later}
cp "$busybox" "$root/bin/busybox"
for tool in sh mount insmod sleep ls cat grep poweroff echo; do ln -s busybox "$root/bin/$tool"; done
for m in "${first_modules[@]}"; do cp "$m" "$root/modules/"; done
for m in "${later_modules[@]}"; do cp "$m" "$root/modules-later/"; done
printf '%s\n' "${first_modules[@]##*/}" >"$root/modules/order"
printf '%s\n' "${later_modules[@]##*/}" >"$root/modules-later/order"
cp "$cli" "$root/bin/discvault-cli"
cp "$check" "$root/bin/guest-disk-check"
for program in "$cli" "$check"; do
  ldd "$program" | grep -o '/[^ ]*' | while read -r lib; do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done
cat >"$root/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
load() {
  for m in $(cat "$1/order"); do insmod "$1/$m" || echo "guest: insmod $m failed"; done
}
load /modules
# The sg nodes appear as the disks are found.
n=0
while [ ! -e /dev/sg1 ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
# A device reset leaves a UNIT ATTENTION pending on each disk, as a freshly plugged disk
# has: the first listing must clear it to read the capacities.
guest-disk-check reset
echo "== devices, sg only"
discvault-cli --trace devices --all 2>/tmp/trace
echo "== exit $?"
echo "== trace"
grep -v "status 82" /tmp/trace
echo "== exit 0"
load /modules-later
n=0
while [ ! -e /sys/class/block/sdb ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
echo "== devices, with sd"
discvault-cli devices --all
echo "== exit $?"
echo "== list small"
discvault-cli list --device 0:0:0
echo "== exit $?"
echo "== list large"
discvault-cli list --device 0:1:0
echo "== exit $?"
echo "== list beyond"
discvault-cli list --device 0:1:0 --page 30
echo "== exit $?"
echo "== round trips"
guest-disk-check
echo "== exit $?"
echo "== guest done"
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1 >"$work/initramfs.gz")

# Copier disks from the builder: the demo disk, and one of 3 TiB with images beyond 2 TiB.
# Their partition lists read on the host through the image adapter are what the guest must
# read through the kernel.
rm -f "$work/small.img" "$work/large.img"
"$make_disk" demo "$work/small.img" >/dev/null || fail "make-copier-disk demo failed"
"$make_disk" large "$work/large.img" >/dev/null || fail "make-copier-disk large failed"
"$cli" --disk "$work/small.img" list --device 0:0:0 >"$work/host-small.txt" || fail "host list of the demo disk failed"
"$cli" --disk "$work/large.img" list --device 0:0:0 >"$work/host-large.txt" || fail "host list of the large disk failed"
# Page 30 holds a DVD image beyond 2 TiB: its header is read with 16-byte commands.
"$cli" --disk "$work/large.img" list --device 0:0:0 --page 30 >"$work/host-beyond.txt" || fail "host list of page 30 failed"
grep -q "Beyond 2 TiB" "$work/host-beyond.txt" || fail "the large disk has no image beyond 2 TiB on page 30"

# Software emulation: the same everywhere, and nested KVM is not to be trusted on CI hosts.
accel=tcg
log=$work/guest.log
set +e
timeout 150 qemu-system-x86_64 -accel "$accel" -m 512 -smp 1 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
  -device virtio-scsi-pci,id=scsi0 \
  -drive file="$work/small.img",format=raw,if=none,id=d0,cache=unsafe \
  -device scsi-hd,drive=d0,bus=scsi0.0,scsi-id=0,lun=0 \
  -drive file="$work/large.img",format=raw,if=none,id=d1,cache=unsafe \
  -device scsi-hd,drive=d1,bus=scsi0.0,scsi-id=1,lun=0 \
  </dev/null >"$log" 2>&1
status=$?
set -e
tr -d '\r' <"$log" >"$log.txt"
show() {
  echo "---- guest output ($accel) ----"
  cat "$log.txt"
  echo "----"
}
[ $status -eq 0 ] || { show; fail "qemu ended with status $status"; }
grep -q "== guest done" "$log.txt" || { show; fail "the guest did not finish"; }

# Both listings: the two disks, each once, with their capacities; loading the disk driver
# must not list a disk a second time.
# The console may put escape sequences in front of a marker.
section() { sed -n "/== $1/,/== exit/p" "$log.txt"; }
for s in "devices, sg only" "devices, with sd"; do
  listing=$(section "$s")
  echo "$listing" | grep -q "== exit 0" || { show; fail "$s: discvault-cli failed"; }
  disks=$(echo "$listing" | grep -c "Hard Disk" || true)
  [ "$disks" -eq 2 ] || { show; fail "$s: $disks disks listed, expected 2"; }
  echo "$listing" | grep -q "50331776 sectors x 512 bytes (24.0 GiB)" || { show; fail "$s: the 24 GiB disk is missing"; }
  echo "$listing" | grep -q "6442450944 sectors x 512 bytes (3.0 TiB)" || { show; fail "$s: the 3 TiB disk is missing"; }
done
# The reset's UNIT ATTENTION must have been cleared when the device was opened: had it
# reached READ CAPACITY(10), the small disk would be taken for one above 2 TiB.
section "trace" | grep -q "25 00 00 00 00 00 00 00 00 00 | 8 bytes in | status 01" ||
  { show; fail "READ CAPACITY(10) did not succeed in the first listing"; }
if section "trace" | grep -q "sense 70 00 06"; then show; fail "a UNIT ATTENTION reached the listing"; fi
for disk in small large beyond; do
  section "list $disk" | sed '1d;$d' >"$work/guest-$disk.txt"
  section "list $disk" | grep -q "== exit 0" || { show; fail "list of the $disk disk failed in the guest"; }
  [ -s "$work/host-$disk.txt" ] || fail "the host list of the $disk disk is empty"
  diff -u "$work/host-$disk.txt" "$work/guest-$disk.txt" ||
    { show; fail "the $disk disk lists differently through the kernel than from its file"; }
done
checks=$(section "round trips")
echo "$checks" | grep -q "== exit 0" || { show; fail "round trips through /dev/sg failed"; }
echo "$checks" | grep -q "6442450944 sectors, round trips ok" || { show; fail "no round trip on the 3 TiB disk"; }
echo "$checks" | grep -q "50331776 sectors, round trips ok" || { show; fail "no round trip on the 24 GiB disk"; }
echo "$checks" | grep -q "32 MiB read: status E6, sense key 5" ||
  { show; fail "a read above the queue's limit was not refused with E6 / key 5"; }
section "devices, with sd" | grep "Hard Disk"
echo "$checks" | grep "guest check"
echo "passed ($accel)"
