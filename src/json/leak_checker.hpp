// Whether this build carries the leak checker (the sanitizer build), and its interface when it
// does: for the arenas, whose memory the checker does not search by itself, and their tests.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNHOLM_LEAK_CHECKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TARNHOLM_LEAK_CHECKED 1
#endif
#ifdef TARNHOLM_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif
