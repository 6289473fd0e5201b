/* assert() of the firmware's C runtime: a driver has nowhere to report a
 * failed assertion, so it is compiled out as with NDEBUG; C11's
 * static_assert is kept. */
#pragma once

#define assert(expression) ((void)0)
#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif
