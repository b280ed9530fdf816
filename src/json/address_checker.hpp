// Whether this build carries AddressSanitizer and its leak checker (the sanitizer build), and
// their interface for the arenas: the checker does not search memory mapped by hand for pointers,
// and AddressSanitizer cannot tell a live block of an arena from free or unused arena memory
// unless the arena says so. The marks compile to nothing in any other build. Any thread.
#pragma once
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNHOLM_LEAK_CHECKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TARNHOLM_LEAK_CHECKED 1
#endif
#ifdef TARNHOLM_LEAK_CHECKED
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace tarnholm::json {

// Arena memory that holds no live block: a read or write there is reported as AddressSanitizer
// reports one past a heap block or into a freed one ("use-after-poison").
inline void mark_unusable([[maybe_unused]] const void* begin,
                          [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef TARNHOLM_LEAK_CHECKED
  if (begin != nullptr && bytes != 0) __asan_poison_memory_region(begin, bytes);
#endif
}

// Arena memory handed out as a block (exactly its size: the rest of its step stays unusable), or
// given back to the system or the heap, which must find it usable.
inline void mark_usable([[maybe_unused]] const void* begin,
                        [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef TARNHOLM_LEAK_CHECKED
  if (begin != nullptr && bytes != 0) __asan_unpoison_memory_region(begin, bytes);
#endif
}

}  // namespace tarnholm::json
