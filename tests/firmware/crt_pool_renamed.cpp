// The firmware's calloc and free compiled for the host under other names,
// over the host firmware's pool.
#define calloc crt_calloc
#define free crt_free
#include "../../firmware/crt/pool_memory.cpp"
