#!/usr/bin/env bash
# The 64-bit ARM build: cross-compiled with Debian's aarch64 toolchain
# against the arm64 multiarch packages, and its tests run under qemu-user.
# Needs root, for the packages and for binfmt_misc.
#
# The tests start the programs themselves (fork and exec of magstation,
# magstation-table, c_user ...). ctest runs the test executable through
# qemu, but an aarch64 program that the test execs runs only if the kernel
# knows to hand it to qemu: binfmt_misc, with qemu-user-static's aarch64
# entry registered. On a machine booted with systemd, systemd-binfmt
# registers it; in a container without it, this script mounts binfmt_misc
# and registers that one entry from the package's own file. The static qemu,
# not qemu-user's dynamic one: the host's loader of the latter would read
# LD_PRELOAD (which the tools' tests set) as meant for itself and complain
# on the program's standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-aarch64-linux-gnu qemu-user-static
          libgtest-dev:arm64 libgmock-dev:arm64 libmpfr-dev:arm64 libgmp-dev:arm64)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  fresh_architecture=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${fresh_architecture:-}" ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

binfmt=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
fi
# An entry registered before (qemu-user-binfmt's, say) is replaced by the
# static qemu's, whose flags end in F: the kernel opens the emulator once,
# at registration.
if [ -e "$binfmt/qemu-aarch64" ] && ! grep -qx 'flags: POF' "$binfmt/qemu-aarch64"; then
  echo -1 > "$binfmt/qemu-aarch64"
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  cat "$entry" > "$binfmt/register"
fi
if ! grep -qx enabled "$binfmt/qemu-aarch64"; then
  echo 1 > "$binfmt/qemu-aarch64"
fi
# A program that execs another: both run only through the registration.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <unistd.h>\nint main(int c, char** v) { if (c > 1) execl(v[0], v[0], (char*)0); return 42; }\n' \
  > "$probe/probe.c"
aarch64-linux-gnu-gcc -o "$probe/probe" "$probe/probe.c"
set +e
"$probe/probe" again
status=$?
set -e
if [ "$status" -ne 42 ]; then
  echo "aarch64 programs do not run through binfmt_misc (status $status):" >&2
  cat "$binfmt/qemu-aarch64" >&2 || true
  exit 1
fi

cmake --workflow --preset aarch64
