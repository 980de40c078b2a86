// The compiler's check of printf formats.  MinGW-w64's compiler checks
// the system's older printf by default; the programs use MinGW's own
// (see the build), which takes the formats every other system takes.
#pragma once

#if defined(__MINGW32__)
#define PRINTF_FORMAT(at, first) __attribute__((format(gnu_printf, at, first)))
#else
#define PRINTF_FORMAT(at, first) __attribute__((format(printf, at, first)))
#endif
