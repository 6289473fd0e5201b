/* Mbed TLS for the firmware target: only what the stored setup passwords
 * need (SHA-256, the message-digest layer with HMAC, PBKDF2, constant-time
 * comparison, zeroize). Nothing here reads files or clocks, starts threads
 * or asks for entropy; memory comes from the boot services' pool through
 * calloc and free of our C runtime (firmware/crt/pool_memory.cpp). */
#pragma once

#define MBEDTLS_SHA256_C
#define MBEDTLS_MD_C
#define MBEDTLS_PKCS5_C

/* The library requires its platform layer wherever _WIN32 is defined, as it
 * is for this PE32+ target. Only the header is used: no file compiled here
 * prints, exits or reads the time, so platform.c is not built, and the
 * C library's hosted functions are never declared. */
#define MBEDTLS_PLATFORM_C
#define MBEDTLS_PLATFORM_NO_STD_FUNCTIONS
#define MBEDTLS_PLATFORM_STD_MEM_HDR <stdlib.h>

#include "mbedtls/check_config.h"
