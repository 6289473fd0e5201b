// The firmware's calloc, malloc and free (and abort) compiled for the host
// under other names, over the host firmware's pool.
#define calloc crt_calloc
#define malloc crt_malloc
#define free crt_free
#define abort crt_abort
#include "../../firmware/crt/pool_memory.cpp"
