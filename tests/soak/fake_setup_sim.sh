#!/bin/sh
# Plays setup-sim for the soak harness's own tests: it answers each boot by
# what the script holds. "key F7" ends in a sanitizer's report, "key F9"
# in a wait nothing can end, "key F6" leaves pool after the driver's
# unload, "key F5"
# damages the state folder so that the next boot cannot start the driver,
# and "reset" ends the boot with a reset.
state=""
script=""
while [ $# -gt 0 ]; do
  case "$1" in
    --state) state=$2; shift ;;
    --script) script=$2; shift ;;
  esac
  shift
done
if [ -e "$state/damaged" ]; then
  echo "setup-sim: the setup driver failed to start (0x8000000000000007)" >&2
  exit 1
fi
echo "driver started: 0x0"
if grep -qx "key F7" "$script"; then
  echo "==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1" >&2
  echo "    #0 0x1 in __asan_memcpy" >&2
  echo "    #1 0x2 in FakeFault /src/fake_fault.cpp:7:3" >&2
  kill -ABRT $$
fi
if grep -qx "key F9" "$script"; then
  echo "setup-sim: the run ended: WaitForEvent hangs: no timer is armed, so nothing can signal its 1 event(s) [0]" >&2
  exit 1
fi
[ -n "$state" ] && grep -qx "key F5" "$script" && : > "$state/damaged"
echo "setup: 0x0"
if grep -qx "reset" "$script"; then
  echo "reset: 0"
elif grep -qx "key F6" "$script"; then
  echo "memory: 3 pool block(s), 96 byte(s) left after the setup driver's unload"
fi
exit 0
