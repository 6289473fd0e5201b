/* The firmware's setjmp and longjmp compiled for the host under other
 * names; the tests call them with the Microsoft x64 convention they are
 * written for. */
#define setjmp crt_setjmp
#define longjmp crt_longjmp
#include "../../firmware/crt/setjmp.c"
