#!/bin/sh
# The static programs on their own: both need no shared library, and zmue mounts
# zmp://alice:...@localhost:PORT/ from the static peer while the C library's shared NSS modules are
# hidden, so the name and the login are resolved by the program alone. Needs root and /dev/fuse.
# Usage: localhost_mount.sh ZMUE PEER; exits 77 (skipped) without root or /dev/fuse.
set -u
zmue=$1 peer=$2
[ "$(id -u)" -eq 0 ] && [ -c /dev/fuse ] || { echo "needs root and /dev/fuse"; exit 77; }

for program in "$zmue" "$peer"; do
  if ldd "$program" >/dev/null 2>&1; then
    echo "FAIL: $program is a dynamic executable:"; ldd "$program"; exit 1
  fi
done

# Outside a private mount namespace of our own, re-run there: the shared NSS modules are hidden in
# it, and the FUSE mount dies with it whatever happens.
if [ "${ZM_STATIC_TEST_NS:-}" != 1 ]; then
  ZM_STATIC_TEST_NS=1 exec unshare --mount --propagation private sh "$0" "$@"
fi
for module in /lib/*-linux-gnu/libnss_*.so* /usr/lib/*-linux-gnu/libnss_*.so*; do
  [ -e "$module" ] && mount --bind /dev/null "$module"
done

work=$(mktemp -d /tmp/zmue-static.XXXXXX) || exit 1
mkdir "$work/share" "$work/mnt"
printf 'from the share\n' >"$work/share/hello.txt"
peer_pid="" zmue_pid=""
finish() {
  [ -n "$zmue_pid" ] && kill "$zmue_pid" 2>/dev/null && wait "$zmue_pid" 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
  umount -l "$work/mnt" 2>/dev/null
  rm -rf "$work"
  exit "$1"
}
fail() { echo "FAIL: $*"; cat "$work/zmue.err" "$work/peer.err" 2>/dev/null; finish 1; }

"$peer" -P "$work/port" -u alice:secret "$work/share" >/dev/null 2>"$work/peer.err" &
peer_pid=$!
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/port" ] || fail "the peer wrote no port"

"$zmue" -q -u "zmp://alice:secret@localhost:$(cat "$work/port")/" -m "$work/mnt" -r options=rw \
  >"$work/zmue.out" 2>"$work/zmue.err" &
zmue_pid=$!
i=0
while ! grep -q " $work/mnt fuse" /proc/self/mounts && [ $i -lt 100 ]; do
  kill -0 "$zmue_pid" 2>/dev/null || fail "zmue ended before mounting"
  sleep 0.1; i=$((i + 1))
done
grep -q " $work/mnt fuse" /proc/self/mounts || fail "no FUSE mount at $work/mnt"

[ "$(cat "$work/mnt/hello.txt")" = "from the share" ] || fail "read through the mount"
printf 'from the mount\n' >"$work/mnt/new.txt" || fail "write through the mount"
[ "$(cat "$work/share/new.txt")" = "from the mount" ] || fail "written file in the share"

kill -TERM "$zmue_pid"
wait "$zmue_pid"
status=$?
zmue_pid=""
[ $status -eq 0 ] || fail "zmue ended with $status after SIGTERM"
! grep -q " $work/mnt fuse" /proc/self/mounts || fail "mount still there after SIGTERM"
echo "static zmue mounted zmp://localhost from the static peer"
finish 0
