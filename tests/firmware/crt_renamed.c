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
#define strrchr crt_strrchr
#define strstr crt_strstr
#define qsort crt_qsort
#define strtol crt_strtol
#define abs crt_abs
#define labs crt_labs
#define floor crt_floor
#define ceil crt_ceil
#define fabs crt_fabs
#define sqrt crt_sqrt
#define sin crt_sin
#define cos crt_cos
#define tan crt_tan
#define fmod crt_fmod
#define lround crt_lround
#define floorf crt_floorf
#define ceilf crt_ceilf
#define fabsf crt_fabsf
#define sqrtf crt_sqrtf
#define sinf crt_sinf
#define cosf crt_cosf
#define tanf crt_tanf
#define fmodf crt_fmodf
#define lroundf crt_lroundf
#include "../../firmware/crt/string_functions.c"
#include "../../firmware/crt/stdlib_functions.c"
#include "../../firmware/crt/math.c"
