// Port I/O for the firmware target: the in and out instructions.
#include "cpu_access.h"

UINT8 IoRead8(UINT16 port) {
  UINT8 value;
  __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

UINT8 IoWrite8(UINT16 port, UINT8 value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
  return value;
}
