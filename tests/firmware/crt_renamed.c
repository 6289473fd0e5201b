/* The firmware's C runtime compiled for the host under other names, so the
 * tests can hold it against the host's C library. */
#define memcpy crt_memcpy
#define memmove crt_memmove
#define memset crt_memset
#define memcmp crt_memcmp
#define memchr crt_memchr
#define strlen crt_strlen
#define strnlen crt_strnlen
#define strcmp crt_strcmp
#define strncmp crt_strncmp
#define strchr crt_strchr
#define strcpy crt_strcpy
#define strncpy crt_strncpy
#define strcat crt_strcat
#include "../../firmware/crt/string_functions.c"
