/* FreeType's standard library in the firmware target: the string, sorting,
 * number and jump functions of our C runtime. There are no files (the
 * library reads faces from memory) and no environment. */
#ifndef FT_FIRMWARE_STDLIB_H
#define FT_FIRMWARE_STDLIB_H

#include <limits.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define ft_ptrdiff_t ptrdiff_t

#define FT_CHAR_BIT CHAR_BIT
#define FT_USHORT_MAX USHRT_MAX
#define FT_INT_MAX INT_MAX
#define FT_INT_MIN INT_MIN
#define FT_UINT_MAX UINT_MAX
#define FT_LONG_MIN LONG_MIN
#define FT_LONG_MAX LONG_MAX
#define FT_ULONG_MAX ULONG_MAX
#define FT_LLONG_MAX LLONG_MAX
#define FT_LLONG_MIN LLONG_MIN
#define FT_ULLONG_MAX ULLONG_MAX

#define ft_memchr memchr
#define ft_memcmp memcmp
#define ft_memcpy memcpy
#define ft_memmove memmove
#define ft_memset memset
#define ft_strcat strcat
#define ft_strcmp strcmp
#define ft_strcpy strcpy
#define ft_strlen strlen
#define ft_strncmp strncmp
#define ft_strncpy strncpy
#define ft_strrchr strrchr
#define ft_strstr strstr

#define ft_qsort qsort
#define ft_strtol strtol
#define ft_getenv(name) ((char *)NULL)

#define ft_scalloc calloc
#define ft_sfree free

#define ft_jmp_buf jmp_buf
#define ft_longjmp longjmp
#define ft_setjmp(b) setjmp(*(ft_jmp_buf *)&(b))

#endif
